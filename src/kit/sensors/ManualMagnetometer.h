#pragma once
#include <mutex>
#include <optional>

#include "kit/core/RunLoop.h"
#include "kit/sensors/MagnetometerSource.h"

namespace kit {

// A source whose field is set in code (tests, scripted runs). Before the first setField() it
// has delivered nothing, like a sensor that has not reported yet.
class ManualMagnetometer : public MagnetometerSource {
public:
    void setField(const Vector3& field,
                  MagneticFieldCalibrationAccuracy accuracy = MagneticFieldCalibrationAccuracy::High) {
        std::lock_guard lock(m_mutex);
        m_sample = MagneticFieldSample{field, RunLoop::main().now(), accuracy};
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_sample.reset();
    }
    std::string description() const override { return "manual field"; }
    void start() override {
        std::lock_guard lock(m_mutex);
        m_running = true;
    }
    void stop() override {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    bool isRunning() const override {
        std::lock_guard lock(m_mutex);
        return m_running;
    }
    std::optional<MagneticFieldSample> latest() override {
        std::lock_guard lock(m_mutex);
        return m_sample;
    }

private:
    mutable std::mutex m_mutex;
    bool m_running = false;
    std::optional<MagneticFieldSample> m_sample;
};

}  // namespace kit
