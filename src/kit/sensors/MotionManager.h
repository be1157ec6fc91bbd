#pragma once
#include <memory>
#include <optional>

#include "kit/sensors/MagnetometerSource.h"
#include "kit/sensors/MotionTypes.h"

namespace kit {

// The motion manager: device motion (here: the calibrated magnetic field with its accuracy)
// and raw magnetometer data, both pulled by the caller. Accelerometer and gyroscope do not
// exist on this desktop; their stop calls are accepted and do nothing.
//
// Used from the main thread. The source does its I/O elsewhere, so reads never block.
class MotionManager {
public:
    // Uses the configured source (see makeConfiguredMagnetometerSource), made on first need.
    MotionManager();
    explicit MotionManager(std::shared_ptr<MagnetometerSource> source);
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    // Replaces the source (tests, scripted runs); running updates move to the new source.
    void setSource(std::shared_ptr<MagnetometerSource> source);
    MagnetometerSource& source();

    bool isMagnetometerAvailable() const { return true; }
    bool isDeviceMotionAvailable() const { return true; }
    bool isAccelerometerAvailable() const { return false; }
    bool isGyroAvailable() const { return false; }

    double magnetometerUpdateInterval() const { return m_magnetometerInterval; }
    void setMagnetometerUpdateInterval(double seconds);
    double deviceMotionUpdateInterval() const { return m_deviceMotionInterval; }
    void setDeviceMotionUpdateInterval(double seconds);

    void startMagnetometerUpdates();
    void stopMagnetometerUpdates();
    bool isMagnetometerActive() const { return m_magnetometerActive; }
    void startDeviceMotionUpdates(AttitudeReferenceFrame frame = AttitudeReferenceFrame::XArbitraryZVertical);
    void stopDeviceMotionUpdates();
    bool isDeviceMotionActive() const { return m_deviceMotionActive; }
    AttitudeReferenceFrame attitudeReferenceFrame() const { return m_frame; }
    void stopAccelerometerUpdates() {}
    void stopGyroUpdates() {}

    // Latest values: nothing until updates have been started and the source has delivered.
    std::optional<DeviceMotion> deviceMotion();
    std::optional<MagnetometerData> magnetometerData();

private:
    void updateSource();
    double wantedInterval() const;

    std::shared_ptr<MagnetometerSource> m_source;
    bool m_magnetometerActive = false;
    bool m_deviceMotionActive = false;
    AttitudeReferenceFrame m_frame = AttitudeReferenceFrame::XArbitraryZVertical;
    double m_magnetometerInterval = 0.01;
    double m_deviceMotionInterval = 0.01;
};

}  // namespace kit
