/*
 * Lets two consumers, magnetometer data and device motion, share one MagnetometerSource. Every
 * start, stop, or interval change calls updateSource, which keeps the source running at the
 * smaller wanted interval while either consumer is active and stops it when neither is. The source
 * is created from configuration only when first needed. The readers only look at the latest sample
 * and never start or create a source.
 */
#include "kit/sensors/MotionManager.h"

#include <algorithm>
#include <cmath>

namespace kit {

MotionManager::MotionManager() = default;

MotionManager::MotionManager(std::shared_ptr<MagnetometerSource> source) : m_source(std::move(source)) {}

MotionManager::~MotionManager() {
    // The source may be shared, but it is stopped here anyway.
    if (m_source) m_source->stop();
}

// The old source is stopped before it is replaced. If a consumer is active and `source` is null,
// updateSource creates the configured source.
void MotionManager::setSource(std::shared_ptr<MagnetometerSource> source) {
    if (m_source) m_source->stop();
    m_source = std::move(source);
    updateSource();
}

MagnetometerSource& MotionManager::source() {
    if (!m_source) m_source = makeConfiguredMagnetometerSource();
    return *m_source;
}

// Zero, negative, NaN or infinite values are ignored, but the source is still reconciled.
void MotionManager::setMagnetometerUpdateInterval(double seconds) {
    if (std::isfinite(seconds) && seconds > 0) m_magnetometerInterval = seconds;
    updateSource();
}

void MotionManager::setDeviceMotionUpdateInterval(double seconds) {
    if (std::isfinite(seconds) && seconds > 0) m_deviceMotionInterval = seconds;
    updateSource();
}

void MotionManager::startMagnetometerUpdates() {
    m_magnetometerActive = true;
    updateSource();
}

void MotionManager::stopMagnetometerUpdates() {
    m_magnetometerActive = false;
    updateSource();
}

void MotionManager::startDeviceMotionUpdates(AttitudeReferenceFrame frame) {
    m_frame = frame;
    m_deviceMotionActive = true;
    updateSource();
}

void MotionManager::stopDeviceMotionUpdates() {
    m_deviceMotionActive = false;
    updateSource();
}

// For example, with magnetometer 0.1 s and motion 0.02 s both active, the result is 0.02. With
// neither active, the magnetometer interval is returned but not used.
double MotionManager::wantedInterval() const {
    if (m_magnetometerActive && m_deviceMotionActive) return std::min(m_magnetometerInterval, m_deviceMotionInterval);
    return m_deviceMotionActive ? m_deviceMotionInterval : m_magnetometerInterval;
}

void MotionManager::updateSource() {
    bool wanted = m_magnetometerActive || m_deviceMotionActive;
    if (!wanted && !m_source) return;  // nothing to stop; do not pick a source yet
    auto& src = source();
    if (wanted) {
        // The interval is set before start() so that the first run already uses it.
        src.setUpdateInterval(wantedInterval());
        if (!src.isRunning()) src.start();
    } else if (src.isRunning()) {
        src.stop();
    }
}

// Returns nothing while device motion is inactive, before any source exists, or before the
// source's first sample.
std::optional<DeviceMotion> MotionManager::deviceMotion() {
    if (!m_deviceMotionActive || !m_source) return std::nullopt;
    auto s = m_source->latest();
    if (!s) return std::nullopt;
    return DeviceMotion{{s->field, s->accuracy}, s->timestamp};
}

std::optional<MagnetometerData> MotionManager::magnetometerData() {
    if (!m_magnetometerActive || !m_source) return std::nullopt;
    auto s = m_source->latest();
    if (!s) return std::nullopt;
    return MagnetometerData{s->field, s->timestamp};
}

}  // namespace kit
