/*
 * Turns one raw field reading into the meter's magnitude and components. Each component is
 * converted as if it were degrees into radians, and is replaced by a fixed fallback when it is NaN
 * or beyond kFallbackLimit. The magnitude is then scaled down, by repeated halving on a tablet or
 * by 0.12 on other devices. Two file-level globals carry the console's "not calibrated" mark and
 * the last magnitude from one call to the next, so sample must stay on one thread;
 * resetPreviousMagnitude restores the 0.6 starting value.
 */
#include "emf/MagneticFieldEngine.h"

#include <fmt/format.h>

#include <cmath>

#include "kit/core/Console.h"

namespace {

// Shared by every engine, for the console only.
bool g_notCalibrated = false;
float g_previousMagnitude = 0.6f;

double replaceIfImplausible(double v, double replacement, const char* name) {
    // An infinite value fails the first test, while NaN needs its own test because every
    // comparison with NaN is false.
    if (std::fabs(v) > MagneticFieldEngine::kFallbackLimit || std::isnan(v)) {
        g_notCalibrated = true;
        kit::log(fmt::format("Forced {0} value. Was not calibrated. {0} is {1:.2f}", name, replacement));
        return replacement;
    }
    return v;
}

}  // namespace

double MagneticFieldEngine::degreesToRadians(double degrees) {
    return degrees * 3.141592653589793 / 180;
}

void MagneticFieldEngine::resetPreviousMagnitude() {
    g_previousMagnitude = 0.6f;
}

float MagneticFieldEngine::previousMagnitude() {
    return g_previousMagnitude;
}

MagneticFieldOutputs MagneticFieldEngine::sample(const kit::Vector3& field, kit::Idiom idiom) {
    g_notCalibrated = false;
    double x = degreesToRadians(field.x);
    double y = degreesToRadians(field.y);
    double z = degreesToRadians(field.z);
    x = replaceIfImplausible(x, kFallbackX, "xVec");
    y = replaceIfImplausible(y, kFallbackY, "yVec");
    z = replaceIfImplausible(z, kFallbackZ, "zVec");

    double m = std::sqrt(x * x + y * y + z * z);
    if (idiom == kit::Idiom::Pad) {
        x = std::fabs(x);
        y = std::fabs(y);
        z = std::fabs(z);
        if (m > kPadLimit) {
            // The mark is cleared again here, so on a tablet the console line below depends only
            // on components above 65 found while halving, not on a replaced component.
            g_notCalibrated = false;
            for (int pass = 1; pass <= kPadMaxPasses && m > kPadLimit; ++pass) {
                if (x > 65 || y > 65) {
                    g_notCalibrated = true;
                } else if (z > 65) {
                    g_notCalibrated = true;
                    kit::log(
                        fmt::format("iPad2!! Component Z.Forced zVec value. Was not calibrated. zVec is {:.2f}", z));
                }
                // Halving all three components halves m as well. For example, a field of (200, 0,
                // 0) µT gives m ≈ 3.49; one pass brings it to about 1.75, which is at most 2, so
                // the loop stops.
                x /= 2;
                y /= 2;
                z /= 2;
                m = std::sqrt(x * x + y * y + z * z);
                kit::log(
                    fmt::format("iPad2. Enf of iteration  Iter {} . Value magnitude : {:.2f} xVec: {:.2f} yVec: "
                                "{:.2f} zVec: {:.2f}",
                                pass, m, x, y, z));
            }
        }
    } else if (m > kPhoneLimit) {
        // The magnitude and the components are scaled by the same factor, so m stays their norm.
        // For example, (100, 0, 0) µT gives x ≈ 1.745 and m ≈ 1.745 > 1, and both become 1.745 /
        // 10 × 1.2 ≈ 0.209.
        m = m / 10 * 1.2;
        x = x / 10 * 1.2;
        y = y / 10 * 1.2;
        z = z / 10 * 1.2;
    }

    // This logs the magnitude of the previous call, before this sample overwrites it.
    if (g_notCalibrated && g_previousMagnitude != 0)
        kit::log(fmt::format("Corrected Op1! setPoint magnitude is {:.2f}", g_previousMagnitude));
    // m is at most √3 × 600 here, well inside float's range.
    g_previousMagnitude = static_cast<float>(m);
    return {m, x, y, z};
}
