/*
 * Produces a simulated field sample on each read. start seeds magnitude, inclination and
 * declination from the engine once. Each later latest call advances them by one exact
 * mean-reverting step over the clock time since the last read, turns them into x, y and z, and
 * adds clipped noise. Every random draw comes from the seeded engine through gaussian, so the same
 * seed, clock and read times give the same samples.
 */
#include "kit/sensors/SimulatedMagnetometer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/core/RunLoop.h"

namespace kit {

namespace {

// Mean, stationary spread and time constant (s) of each wandering quantity.
constexpr double kMagnitudeMean = 45.0, kMagnitudeSpread = 6.0, kMagnitudeTau = 40.0;
constexpr double kInclinationMean = 1.05, kInclinationSpread = 0.12, kInclinationTau = 25.0;
constexpr double kDeclinationMean = 0.0, kDeclinationSpread = 0.35, kDeclinationTau = 15.0;

// Exact Ornstein-Uhlenbeck transition over dt.
double ouStep(double x, double mean, double spread, double tau, double dt, double n) {
    // decay is the share of the distance from the mean that survives dt. For dt equal to tau it is
    // about 0.368, and the noise then gets about 0.93 times the spread, which keeps the long-run
    // spread equal to spread for any dt.
    double decay = std::exp(-dt / tau);
    return mean + (x - mean) * decay + spread * std::sqrt(1.0 - decay * decay) * n;
}

// Keeps x inside [lo, hi] by reflection, as a bounded walk would.
double reflect(double x, double lo, double hi) {
    // Mirrors an overshoot back inside; the clamp catches an overshoot larger than the whole
    // range, which a single mirror would still leave outside.
    if (!(x >= lo)) x = lo + (lo - x);
    if (!(x <= hi)) x = hi - (x - hi);
    return std::clamp(x, lo, hi);
}

}  // namespace

SimulatedMagnetometer::SimulatedMagnetometer(std::uint64_t seed) : m_seed(seed), m_engine(seed) {}

std::string SimulatedMagnetometer::description() const {
    return "simulated Earth field (seed " + std::to_string(m_seed) + ")";
}

void SimulatedMagnetometer::start() {
    std::lock_guard lock(m_mutex);
    m_running = true;
    // Only the first start draws the initial state; a restart after stop resumes from the state
    // already held.
    if (!m_started) {
        m_started = true;
        m_lastTime = RunLoop::main().now();
        m_magnitude = reflect(kMagnitudeMean + kMagnitudeSpread * gaussian(), kMinMagnitude, kMaxMagnitude);
        m_inclination = kInclinationMean + kInclinationSpread * gaussian();
        m_declination = kDeclinationMean + kDeclinationSpread * gaussian();
    }
}

void SimulatedMagnetometer::stop() {
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool SimulatedMagnetometer::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

double SimulatedMagnetometer::gaussian() {
    // Box-Muller on the source's own engine: the same numbers on every standard library.
    constexpr double kTwoPi = 6.283185307179586;
    // The top 53 bits become a double; adding 1 keeps u1 above zero so log(u1) stays finite.
    double u1 = (static_cast<double>(m_engine() >> 11) + 1.0) * 0x1.0p-53;  // (0, 1]
    double u2 = static_cast<double>(m_engine() >> 11) * 0x1.0p-53;          // [0, 1)
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
}

void SimulatedMagnetometer::step(double dt) {
    m_magnitude = reflect(ouStep(m_magnitude, kMagnitudeMean, kMagnitudeSpread, kMagnitudeTau, dt, gaussian()),
                          kMinMagnitude, kMaxMagnitude);
    m_inclination = ouStep(m_inclination, kInclinationMean, kInclinationSpread, kInclinationTau, dt, gaussian());
    m_declination = ouStep(m_declination, kDeclinationMean, kDeclinationSpread, kDeclinationTau, dt, gaussian());
}

std::optional<MagneticFieldSample> SimulatedMagnetometer::latest() {
    std::lock_guard lock(m_mutex);
    if (!m_running) return m_latest;
    Date now = RunLoop::main().now();
    // A read at an unchanged clock time returns the cached sample and draws no numbers, which
    // keeps the engine sequence tied to distinct read times.
    if (m_latest && !(now > m_lastTime)) return m_latest;
    double dt = now - m_lastTime;
    // On the first read dt is 0, so the state drawn in start is shown without a step.
    if (dt > 0) step(dt);
    m_lastTime = now;
    // x to magnetic north (horizontal part, turned by the declination wobble), z up: the field
    // points down in the northern hemisphere.
    double horizontal = m_magnitude * std::cos(m_inclination);
    Vector3 f{horizontal * std::cos(m_declination), horizontal * std::sin(m_declination),
              -m_magnitude * std::sin(m_inclination)};
    // Each axis gets at most 3 × 0.3 = 0.9 µT of noise.
    auto noise = [&] { return std::clamp(gaussian(), -3.0, 3.0) * kNoiseSigma; };
    f.x += noise();
    f.y += noise();
    f.z += noise();
    m_latest = MagneticFieldSample{f, now, MagneticFieldCalibrationAccuracy::High};
    return m_latest;
}

}  // namespace kit
