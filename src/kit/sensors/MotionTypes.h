#pragma once
#include <optional>

#include "kit/core/Clock.h"

namespace kit {

// A three-axis reading in the device's frame: x to the right (or to magnetic north in the
// north-referenced frame), y forward, z up. Magnetic fields are in microtesla.
struct Vector3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

enum class MagneticFieldCalibrationAccuracy { Uncalibrated = -1, Low = 0, Medium = 1, High = 2 };

struct CalibratedMagneticField {
    Vector3 field;  // microtesla
    MagneticFieldCalibrationAccuracy accuracy = MagneticFieldCalibrationAccuracy::Uncalibrated;
};

// The reference frames a device-motion consumer can ask for (values as the platform numbers them).
enum class AttitudeReferenceFrame {
    XArbitraryZVertical = 1,
    XArbitraryCorrectedZVertical = 2,
    XMagneticNorthZVertical = 4,
    XTrueNorthZVertical = 8,
};

// One sample of a magnetometer source.
struct MagneticFieldSample {
    Vector3 field;  // microtesla
    Date timestamp = 0;
    MagneticFieldCalibrationAccuracy accuracy = MagneticFieldCalibrationAccuracy::Uncalibrated;
};

// Raw magnetometer data, as pulled from the motion manager.
struct MagnetometerData {
    Vector3 magneticField;  // microtesla
    Date timestamp = 0;
};

// Device motion: what this desktop can fuse, which is the magnetic field alone.
struct DeviceMotion {
    CalibratedMagneticField magneticField;
    Date timestamp = 0;
};

}  // namespace kit
