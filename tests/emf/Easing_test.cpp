/*
 * Checks the gauge's math. Each easing curve must map 0 to 0 and 1 to 1, hit its known values at t
 * = 0.25 and 0.5, and never go down over 1000 steps. The counting method picks the curve's class.
 * The animated progress runs from start to destination and stops there once the duration is spent.
 * Values map to a percentage of their range and back with truncation toward zero, and empty,
 * non-finite or overflowing ranges give no progress.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "emf/GaugeMath.h"
#include "emf/ProgressCounterEaseIn.h"
#include "emf/ProgressCounterEaseInOut.h"
#include "emf/ProgressCounterEaseOut.h"
#include "emf/ProgressCounterLinear.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row per curve holds the counting method, the display name, and the curve's expected values
// at t = 0.25 and t = 0.5.
struct CurveCase {
    GaugeSliderCountingMethod method;
    const char* name;
    double at25, at50;
};
// Test names and messages show the case by its name.
void PrintTo(const CurveCase& c, std::ostream* os) {
    *os << c.name;
}

class EasingCurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(EasingCurveTest, EndsMidpointsAndMonotonic) {
    const auto& c = GetParam();
    auto counter = GaugeMath::makeProgressCounter(c.method);
    // The ends are compared exactly, with no tolerance.
    EXPECT_EQ(counter->update(0), 0.0);
    EXPECT_EQ(counter->update(1), 1.0);
    // The expected values fit t³ for easeIn (0.25³ = 0.015625), 1 − (1 − t)³ for easeOut (1 −
    // 0.75³ = 0.578125) and 4t³ in the first half of easeInOut (4 · 0.25³ = 0.0625).
    EXPECT_DOUBLE_EQ(counter->update(0.25), c.at25);
    EXPECT_DOUBLE_EQ(counter->update(0.5), c.at50);
    double previous = 0;
    // Steps run from 0.001 to 1 and must never go down; previous starts at the curve's value at 0.
    for (int i = 1; i <= 1000; ++i) {
        double v = counter->update(i / 1000.0);
        ASSERT_GE(v, previous) << "at t = " << i / 1000.0;
        previous = v;
    }
}

// The lambda names each instance after its case, e.g. EaseIn.
INSTANTIATE_TEST_SUITE_P(Curves, EasingCurveTest,
                         ::testing::Values(CurveCase{GaugeSliderCountingMethod::linear, "Linear", 0.25, 0.5},
                                           CurveCase{GaugeSliderCountingMethod::easeIn, "EaseIn", 0.015625, 0.125},
                                           CurveCase{GaugeSliderCountingMethod::easeOut, "EaseOut", 0.578125, 0.875},
                                           CurveCase{GaugeSliderCountingMethod::easeInOut, "EaseInOut", 0.0625, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Easing, CountingMethodChoosesTheClass) {
    EXPECT_NE(
        dynamic_cast<ProgressCounterLinear*>(GaugeMath::makeProgressCounter(GaugeSliderCountingMethod::linear).get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<ProgressCounterEaseIn*>(GaugeMath::makeProgressCounter(GaugeSliderCountingMethod::easeIn).get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<ProgressCounterEaseOut*>(GaugeMath::makeProgressCounter(GaugeSliderCountingMethod::easeOut).get()),
        nullptr);
    EXPECT_NE(dynamic_cast<ProgressCounterEaseInOut*>(
                  GaugeMath::makeProgressCounter(GaugeSliderCountingMethod::easeInOut).get()),
              nullptr);
    // Single-precision cube, widened: not the double-precision value.
    EXPECT_EQ(ProgressCounterEaseIn().update(0.1), static_cast<double>(std::pow(0.1f, 3.0f)));
    // 0.1 has no exact float form, so the widened float cube differs from the double product.
    EXPECT_NE(ProgressCounterEaseIn().update(0.1), 0.1 * 0.1 * 0.1);
}

TEST(Easing, AnimatedProgressLandsOnTheDestination) {
    ProgressCounterLinear linear;
    // A quarter second of a half-second animation is halfway, so linear gives 50 of 0..100;
    // reaching or passing the duration gives exactly the destination.
    EXPECT_DOUBLE_EQ(GaugeMath::animatedProgress(0, 100, 0.25, 0.5, linear), 50);
    EXPECT_EQ(GaugeMath::animatedProgress(0, 100, 0.5, 0.5, linear), 100);
    EXPECT_EQ(GaugeMath::animatedProgress(20, 80, 0.7, 0.5, ProgressCounterEaseInOut()), 80);
    EXPECT_EQ(GaugeMath::animatedProgress(30, 30, 0.1, 0.5, ProgressCounterEaseOut()), 30);
    EXPECT_EQ(GaugeMath::animatedProgress(0, 100, 0, 0, linear), 100);  // no duration
    // 20 → 80 with easeInOut just before the end is 79.something: its integer part is 79.
    EXPECT_EQ(
        GaugeMath::integerPart(GaugeMath::animatedProgress(20, 80, 0.5 - 1.0 / 30, 0.5, ProgressCounterEaseInOut())),
        79);
}

TEST(GaugeMapping, ValueAndProgress) {
    struct Case {
        double value, minValue, maxValue;
        std::optional<double> progress;
    };
    // Progress is the value's percentage of its range and may leave 0..100: 15 in 5..25 is 10/20 →
    // 50, 30 gives 125 and 0 gives −25. A non-finite value or bound gives none, and so does a span
    // that overflows: 1e308 − (−1e308) is infinite.
    for (const Case& c : std::vector<Case>{{15, 5, 25, 50.0},
                                           {30, 5, 25, 125.0},
                                           {0, 5, 25, -25.0},
                                           {345, 0, 1000, 34.5},
                                           {7, 7, 7, std::nullopt},  // empty range
                                           {kNaN, 5, 25, std::nullopt},
                                           {kInf, 5, 25, std::nullopt},
                                           {1, 0, kInf, std::nullopt},
                                           {1e308, -1e308, 1e308, std::nullopt}}) {
        auto p = GaugeMath::progressForValue(c.value, c.minValue, c.maxValue);
        ASSERT_EQ(p.has_value(), c.progress.has_value()) << c.value << " in " << c.minValue << "..." << c.maxValue;
        if (p) {
            EXPECT_DOUBLE_EQ(*p, *c.progress);
        }
    }
    // Reading back gives the integer part toward zero.
    EXPECT_EQ(GaugeMath::valueForProgress(50, 5, 25), 15);
    EXPECT_EQ(GaugeMath::valueForProgress(85.09, 0, 1000), 850);  // 850.9
    EXPECT_EQ(GaugeMath::valueForProgress(-25, 5, 25), 0);
    EXPECT_EQ(GaugeMath::valueForProgress(-30.1, 5, 25), -1);  // -1.02 → -1
    // A NaN progress reads back as 0.
    EXPECT_EQ(GaugeMath::valueForProgress(kNaN, 5, 25), 0);
    // Fill end, ticks and the explicit-set range check.
    EXPECT_DOUBLE_EQ(GaugeMath::fillEnd(0), -1.2);
    EXPECT_DOUBLE_EQ(GaugeMath::fillEnd(50), -0.5);
    EXPECT_DOUBLE_EQ(GaugeMath::fillEnd(125), 0.55);
    EXPECT_EQ(GaugeMath::tickValues(5, 25), (std::array<long long, 3>{7, 15, 22}));
    // The maximum itself is accepted; a value above it, or NaN, is refused.
    EXPECT_TRUE(GaugeMath::acceptsValue(25, 5, 25));
    EXPECT_FALSE(GaugeMath::acceptsValue(30, 5, 25));
    EXPECT_FALSE(GaugeMath::acceptsValue(kNaN, 5, 25));
    // Integer parts never overflow.
    EXPECT_EQ(GaugeMath::integerPart(-49.9), -49);
    EXPECT_EQ(GaugeMath::integerPart(kNaN), 0);
    EXPECT_EQ(GaugeMath::integerPart(1e300), std::numeric_limits<long long>::max());
    EXPECT_EQ(GaugeMath::integerPart(-kInf), std::numeric_limits<long long>::min());
}

}  // namespace
