/*
 * Pure functions behind the gauge, none of which keeps state. They convert between value and
 * progress, take the saturating integer part used by every text and callback, place the fill's end
 * and the three ticks, and choose and apply an easing curve.
 */
#include "emf/GaugeMath.h"

#include <climits>
#include <cmath>

#include "emf/ProgressCounterEaseIn.h"
#include "emf/ProgressCounterEaseInOut.h"
#include "emf/ProgressCounterEaseOut.h"
#include "emf/ProgressCounterLinear.h"

std::optional<double> GaugeMath::progressForValue(double value, double minValue, double maxValue) {
    if (!std::isfinite(value) || !std::isfinite(minValue) || !std::isfinite(maxValue) || minValue == maxValue)
        return std::nullopt;
    // Example: a value of 25 on 0...50 gives 50. The check after this catches overflow: a value of
    // 1e308 on −1e308...1e308 divides infinity by infinity and gives NaN.
    double p = (value - minValue) / (maxValue - minValue) * 100;
    if (!std::isfinite(p)) return std::nullopt;
    return p;
}

double GaugeMath::valueForProgress(double progress, double minValue, double maxValue) {
    // Example: progress 50 on 0...9 gives 4.5, which reads back as 4. An infinite or NaN progress
    // gives 0 instead of a non-finite value.
    double v = std::trunc(minValue + (maxValue - minValue) * (progress / 100));
    return std::isfinite(v) ? v : 0;
}

long long GaugeMath::integerPart(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (v >= 9223372036854775808.0) return LLONG_MAX;
    // −2^63 itself converts exactly, so only values below it saturate.
    if (v < -9223372036854775808.0) return LLONG_MIN;
    return static_cast<long long>(v);
}

bool GaugeMath::acceptsValue(double value, double minValue, double maxValue) {
    return value >= minValue && value <= maxValue;
}

double GaugeMath::fillEnd(double progress) {
    // Progress 0 gives −1.2π and progress 100 gives 0.2π, a sweep of 1.4π (252 degrees).
    return -1.2 + 1.4 * progress / 100;
}

std::array<long long, 3> GaugeMath::tickValues(double minValue, double maxValue) {
    double span = maxValue - minValue;
    // Example: the range 0...70 gives the ticks 10, 35 and 60.
    return {integerPart(minValue + span / 7), integerPart(minValue + span / 2), integerPart(maxValue - span / 7)};
}

std::unique_ptr<ProgressCounter> GaugeMath::makeProgressCounter(GaugeSliderCountingMethod method) {
    switch (method) {
        case GaugeSliderCountingMethod::linear:
            return std::make_unique<ProgressCounterLinear>();
        case GaugeSliderCountingMethod::easeIn:
            return std::make_unique<ProgressCounterEaseIn>();
        case GaugeSliderCountingMethod::easeOut:
            return std::make_unique<ProgressCounterEaseOut>();
        case GaugeSliderCountingMethod::easeInOut:
            // easeInOut, and any value outside the named cases, gets the ease-in-out counter.
            break;
    }
    return std::make_unique<ProgressCounterEaseInOut>();
}

double GaugeMath::animatedProgress(double start, double destination, double elapsed, double total,
                                   const ProgressCounter& counter) {
    // The negated comparison also holds when either time is NaN, so a NaN time ends the animation
    // at the destination.
    if (!(elapsed < total)) return destination;
    return start + counter.update(elapsed / total) * (destination - start);
}
