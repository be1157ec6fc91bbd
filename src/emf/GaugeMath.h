#pragma once
#include <array>
#include <memory>
#include <optional>

#include "emf/ProgressCounter.h"

// The easing curve a gauge animates with, in this order.
enum class GaugeSliderCountingMethod { linear, easeIn, easeOut, easeInOut };

// The arc gauge's pure arithmetic: value and progress (0 to 100 over the gauge's range), the
// fill's end angle, the tick values and the eased animation progress. Non-finite results that
// a later integer conversion would trip over are kept out here.
class GaugeMath {
public:
    // (value − min) / (max − min) × 100, without a range check. Nothing when the value or the
    // range is not finite or the range is empty (min = max): the gauge then keeps its progress.
    static std::optional<double> progressForValue(double value, double minValue, double maxValue);
    // The value a gauge reads back: the integer part (toward zero) of min + (max − min) × p / 100,
    // as a real; 0 when that is not finite.
    static double valueForProgress(double progress, double minValue, double maxValue);
    // Integer part toward zero for texts and callbacks; NaN gives 0, values beyond the range of
    // long long give its bounds.
    static long long integerPart(double v);
    // Whether an explicit set of the value is taken: within [min, max] (NaN never is).
    static bool acceptsValue(double value, double minValue, double maxValue);
    // Where the fill ends, in units of π: −1.2 + 1.4 × progress / 100.
    static double fillEnd(double progress);
    // The values at the three ticks (1/7, 1/2 and 6/7 of the sweep), each its integer part.
    static std::array<long long, 3> tickValues(double minValue, double maxValue);

    static std::unique_ptr<ProgressCounter> makeProgressCounter(GaugeSliderCountingMethod method);
    // The eased progress after `elapsed` of `total` seconds: exactly the destination once the
    // time is up (or when there is no duration).
    static double animatedProgress(double start, double destination, double elapsed, double total,
                                   const ProgressCounter& counter);
};
