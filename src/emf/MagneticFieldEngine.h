#pragma once
#include "kit/core/Device.h"
#include "kit/sensors/MotionTypes.h"

// The four numbers the meter shows, in the engine's own scaled unit.
struct MagneticFieldOutputs {
    double magnitude = 0;
    double x = 0;
    double y = 0;
    double z = 0;
};

// The arithmetic of one engine sample, apart from any screen: the field in microtesla is taken
// as if it were degrees and turned into radians, implausible components are replaced by fixed
// values, and the result is scaled down by halving on a tablet and by a factor of 0.12 on
// other devices. Writes the engine's console lines. Main thread only (it keeps the console's
// "not calibrated" mark and the previous magnitude, shared by all engines).
class MagneticFieldEngine {
public:
    static constexpr double kFallbackLimit = 600;  // beyond this (after conversion) a component is replaced
    static constexpr double kFallbackX = 4;
    static constexpr double kFallbackY = 4;
    static constexpr double kFallbackZ = -8;
    static constexpr double kPadLimit = 2;  // tablet: halve while the magnitude is above this
    static constexpr int kPadMaxPasses = 10;
    static constexpr double kPhoneLimit = 1;  // other devices: scale when the magnitude is above this

    static double degreesToRadians(double degrees);

    // One sample for the given field (microtesla; zeros when no device motion has arrived).
    static MagneticFieldOutputs sample(const kit::Vector3& field, kit::Idiom idiom);

    // The previous magnitude that the console lines refer to; 0.6 whenever an engine is created.
    static void resetPreviousMagnitude();
    static float previousMagnitude();
};
