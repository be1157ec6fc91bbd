#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>

#include "kit/sensors/MagnetometerSource.h"

namespace kit {

// A slowly wandering Earth field with sensor noise, driven by the main run loop's clock (so it
// is repeatable on the manual clock for a given seed and read pattern).
//
// The magnitude and the field's inclination and declination each follow a mean-reverting random
// walk (Ornstein-Uhlenbeck, stepped exactly for whatever time passed since the last read, so a
// long pause costs one step). The magnitude stays within 27-63 µT; each axis then gets
// Gaussian noise (σ = 0.3 µT, cut at 3σ), so a sample's magnitude stays within 25-65 µT.
// Reads at the same clock time return the same sample.
class SimulatedMagnetometer : public MagnetometerSource {
public:
    static constexpr double kMinMagnitude = 27.0;
    static constexpr double kMaxMagnitude = 63.0;
    static constexpr double kNoiseSigma = 0.3;

    explicit SimulatedMagnetometer(std::uint64_t seed);

    std::uint64_t seed() const { return m_seed; }
    std::string description() const override;
    void start() override;
    void stop() override;
    bool isRunning() const override;
    std::optional<MagneticFieldSample> latest() override;

private:
    double gaussian();
    void step(double dt);

    std::uint64_t m_seed;
    mutable std::mutex m_mutex;
    std::mt19937_64 m_engine;
    bool m_running = false;
    bool m_started = false;
    Date m_lastTime = 0;
    double m_magnitude = 48.0;    // µT
    double m_inclination = 1.05;  // rad below the horizon (about 60°)
    double m_declination = 0.0;   // rad east of magnetic north (the device's heading wobble)
    std::optional<MagneticFieldSample> m_latest;
};

}  // namespace kit
