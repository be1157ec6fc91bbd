#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "TestSupport.h"
#include "emf/GaugeSliderView.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"

namespace {

constexpr double kPi = 3.141592653589793;

class GaugeTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        gauge = kit::View::create<GaugeSliderView>(kit::Rect{0, 0, 300, 300});
        gauge->onProgressChanged = [this](int p) { reports.push_back(p); };
    }
    // Draws the gauge once, as the screen does, which fixes its end point.
    kit::Canvas render(double scale = 1) {
        auto canvas = kit::Canvas::withPointSize(gauge->bounds().size, scale);
        EXPECT_TRUE(canvas.ok());
        kit::GraphicsContext ctx(*canvas);
        gauge->drawRect(ctx, gauge->bounds());
        return std::move(*canvas);
    }
    // A point on the touch ring at a screen angle (radians, clockwise from three o'clock).
    kit::Point onRing(double angle) const {
        double r = 150 - 32 - 16;
        return {150 + r * std::cos(angle), 150 + r * std::sin(angle)};
    }
    std::shared_ptr<GaugeSliderView> gauge;
    std::vector<int> reports;
};

TEST_F(GaugeTest, DefaultsShowTheirTextsAndNoFill) {
    EXPECT_EQ(gauge->unitLabel()->text(), "5\u00b0");
    EXPECT_EQ(gauge->placeholderLabel()->text(), "Warming");
    EXPECT_EQ(gauge->unitIndicatorLabels()[0]->text(), "7");
    EXPECT_EQ(gauge->unitIndicatorLabels()[1]->text(), "15");
    EXPECT_EQ(gauge->unitIndicatorLabels()[2]->text(), "22");
    EXPECT_EQ(gauge->customControlButton()->currentTitle(), "\u2022 Auto");
    EXPECT_DOUBLE_EQ(GaugeMath::fillEnd(gauge->progress()), -1.2);
}

TEST_F(GaugeTest, ValueAndProgressMapBothWaysWithoutReports) {
    struct Case {
        double value, progress;
        const char* text;
        double readBack;
    };
    for (const auto& c : {Case{15, 50, "15\u00b0", 15}, Case{30, 125, "30\u00b0", 30}, Case{0, -25, "0\u00b0", 0},
                          Case{12.9, 39.5, "12\u00b0", 12}}) {
        gauge->setValue(c.value);
        EXPECT_NEAR(gauge->progress(), c.progress, 1e-9) << c.value;
        EXPECT_EQ(gauge->unitLabel()->text(), c.text);
        EXPECT_EQ(gauge->value(), c.readBack);
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(gauge->allowCallBack());
    EXPECT_FALSE(gauge->internalActionsInProgress);
}

TEST_F(GaugeTest, UndefinedValuesAndAnEmptyRangeLeaveTheGaugeAsItWas) {
    gauge->setValue(15);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        gauge->setValue(bad);
        EXPECT_DOUBLE_EQ(gauge->progress(), 50);
        EXPECT_EQ(gauge->value(), 15);
    }
    gauge->setMinValue(10);
    gauge->setMaxValue(10);
    gauge->setValue(10);
    gauge->setValue(10, false);
    EXPECT_TRUE(std::isfinite(gauge->progress()));
    EXPECT_TRUE(std::isfinite(gauge->value()));
}

TEST_F(GaugeTest, ReportsFollowTheIntegerProgressAndTheDelegationMode) {
    gauge->setProgress(49.9);
    reports.clear();
    gauge->setProgress(49.2);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(gauge->unitLabel()->text(), "14\u00b0");

    gauge->setProgress(0);
    reports.clear();
    gauge->delegationMode = GaugeSliderDelegationMode::immediate(5);
    gauge->previousProgressValue = 0;
    for (double p : {3.0, 6.0, 8.0, 12.0}) gauge->setProgress(p);
    EXPECT_EQ(reports, (std::vector<int>{6, 12}));
}

TEST_F(GaugeTest, ExplicitValueSetsRespectTheRange) {
    gauge->setValue(30, false);
    EXPECT_DOUBLE_EQ(gauge->progress(), 0);
    gauge->setValue(25, false);
    EXPECT_DOUBLE_EQ(gauge->progress(), 100);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(gauge->allowCallBack());  // singular mode holds reports back until the next release
}

TEST_F(GaugeTest, TouchAreaIsTheUpperRing) {
    render();
    ASSERT_NE(gauge->endPoint().y, 0);
    EXPECT_FALSE(gauge->pointInside({150, 150}));         // centre
    EXPECT_FALSE(gauge->pointInside({150, -5}));          // beyond half the width
    EXPECT_TRUE(gauge->pointInside(onRing(-kPi / 2)));    // top of the ring
    EXPECT_TRUE(gauge->pointInside(onRing(-1.2 * kPi)));  // left end of the track
    kit::Point below{30, gauge->endPoint().y + 300.0 / 6 + 1};
    EXPECT_FALSE(gauge->pointInside(below));
}

TEST_F(GaugeTest, PanInSingularModeReportsOnceWhenItEnds) {
    render();
    using K = GaugeSliderView::GestureKind;
    gauge->handleGesture(K::pan, kit::GestureState::Began, onRing(-kPi));
    gauge->handleGesture(K::pan, kit::GestureState::Changed, onRing(-kPi / 2));
    EXPECT_TRUE(reports.empty());
    gauge->handleGesture(K::pan, kit::GestureState::Ended, onRing(-kPi / 4));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], static_cast<int>(gauge->progress()));
    // The top of the ring is the middle of the 270° touch scale.
    gauge->handleGesture(K::pan, kit::GestureState::Ended, onRing(-kPi / 2));
    EXPECT_NEAR(gauge->progress(), 50, 0.5);
}

TEST_F(GaugeTest, TapAnimatesAndReportsTwiceAtTheEnd) {
    render();
    // Linear, so that the tick before the last is short of the destination (an eased curve in
    // single precision may reach it one tick early, and then reports once).
    gauge->countingMethod = GaugeSliderCountingMethod::linear;
    gauge->setProgress(20);
    reports.clear();
    gauge->animateProgress(20, 80);
    advance(0.25);
    EXPECT_TRUE(reports.empty());
    EXPECT_GT(gauge->progress(), 20);
    EXPECT_LT(gauge->progress(), 80);
    advance(0.3);
    EXPECT_FALSE(gauge->isAnimating());
    EXPECT_DOUBLE_EQ(gauge->progress(), 80);
    ASSERT_EQ(reports.size(), 2u) << testing::PrintToString(reports);
    EXPECT_LT(reports[0], 80);
    EXPECT_EQ(reports[1], 80);
}

TEST_F(GaugeTest, LinearAnimationIsHalfWayAtAQuarterSecond) {
    gauge->countingMethod = GaugeSliderCountingMethod::linear;
    gauge->setValue(5);
    gauge->setValue(25, true);
    advance(0.25 + 1e-9);
    EXPECT_NEAR(gauge->progress(), 50, 7);  // frames land every 1/30 s
    advance(0.3);
    EXPECT_DOUBLE_EQ(gauge->progress(), 100);
    EXPECT_TRUE(reports.empty());  // an animated set reports nothing
    EXPECT_FALSE(gauge->internalActionsInProgress);
}

TEST_F(GaugeTest, ButtonCallsOnlyWhenInactive) {
    int calls = 0;
    gauge->onButtonAction = [&] { ++calls; };
    gauge->onCustomButton();
    gauge->onCustomButton();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(gauge->isCustomControlActive());
}

TEST_F(GaugeTest, GlowHasTheEightShadowsEvenWhenSetTwice) {
    auto a = kit::Color::red(), b = kit::Color::blue();
    setGaugeGlow(*gauge, a, b);
    setGaugeGlow(*gauge, a, b);
    ASSERT_EQ(gauge->shadowArray().size(), 8u);
    EXPECT_EQ(gauge->shadowArray()[0].shadowColor, b);
    EXPECT_EQ(gauge->shadowArray()[3].shadowColor, a);
    EXPECT_EQ(gauge->shadowArray()[4].shadowType, YTShadowType::center);
    EXPECT_DOUBLE_EQ(gauge->shadowArray()[5].shadowRadius, 30);
}

// Whether any pixel within a few points of the track's middle line at `angle` has the colour.
bool trackShows(const kit::Canvas& c, double angle, const kit::Color& color) {
    double r = (300 - 32) / 2.0 - 32;
    for (double da = -0.06; da <= 0.06; da += 0.005) {
        double x = 150 + r * std::cos(angle + da), y = 150 + r * std::sin(angle + da);
        auto p = c.pixel(static_cast<int>(x * c.scale()), static_cast<int>(y * c.scale()));
        if (std::fabs(p.r - color.r) < 0.1 && std::fabs(p.g - color.g) < 0.1 && std::fabs(p.b - color.b) < 0.1 &&
            p.a > 0.9)
            return true;
    }
    return false;
}

TEST_F(GaugeTest, FillEndsAtTheAngleOfTheProgress) {
    gauge->setFillPathColor(kit::Color::green());
    gauge->setBlankPathColor(kit::Color::blue());
    gauge->setValue(15);  // progress 50: the fill ends straight up
    render(2);            // the first drawing fixes the end point; the second comes from the cache
    auto canvas = render(2);
    EXPECT_TRUE(trackShows(canvas, -kPi / 2 - 0.35, kit::Color::green()));
    EXPECT_FALSE(trackShows(canvas, -kPi / 2 + 0.35, kit::Color::green()));
    EXPECT_TRUE(trackShows(canvas, -kPi / 2 + 0.35, kit::Color::blue()));
    EXPECT_TRUE(trackShows(canvas, -1.1 * kPi, kit::Color::green()));
}

}  // namespace

namespace {

// The quick glow against every pass drawn exactly: the same picture within a few colour levels.
TEST_F(GaugeTest, QuickGlowDrawsTheSamePictureAsThePasses) {
    struct Case {
        kit::Color fill, a, b;
        double value;
    };
    auto hex = [](int r, int g, int b) { return kit::Color::rgb255(r, g, b); };
    for (const auto& c : {Case{hex(0xd8, 0xf4, 0x74), hex(0xd8, 0xf4, 0x74), hex(0x0c, 0x7d, 0x0d), 20},
                          Case{hex(0xff, 0xff, 0xff), hex(0x0f, 0xf0, 0x11), hex(0xff, 0xff, 0xff), 12},
                          Case{hex(0xeb, 0xcc, 0xff), hex(0xeb, 0xcc, 0xff), hex(0x99, 0x00, 0xff), 22}}) {
        gauge->setFillPathColor(c.fill);
        setGaugeGlow(*gauge, c.a, c.b);
        gauge->setValue(c.value);
        render(2);
        gauge->setFastGlow(false);
        auto exact = render(2);
        gauge->setFastGlow(true);
        auto quick = render(2);
        double sum = 0, worst = 0;
        int far = 0, n = 0;
        ASSERT_EQ(exact.widthPx(), quick.widthPx());
        for (int y = 0; y < exact.heightPx(); ++y)
            for (int x = 0; x < exact.widthPx(); ++x) {
                auto p = exact.pixel(x, y), q = quick.pixel(x, y);
                double d = std::max({std::fabs(p.r * p.a - q.r * q.a), std::fabs(p.g * p.a - q.g * q.a),
                                     std::fabs(p.b * p.a - q.b * q.a), std::fabs(p.a - q.a)});
                sum += d;
                worst = std::max(worst, d);
                far += d > 0.1;
                ++n;
            }
        // Differences stay at the anti-aliased edges of the dashes.
        EXPECT_LT(sum / n, 0.01);
        EXPECT_LT(far, n / 100);
        EXPECT_GT(worst, 0.0) << "the quick path did not run";
    }
}

}  // namespace

namespace {

// The dial and the glow come from pictures the gauge keeps: a gauge drawn again after a change of
// look, value, size or scale shows, pixel for pixel, what a gauge given that change before its
// pictures were made shows.
TEST_F(GaugeTest, KeptPicturesFollowEveryChange) {
    auto hex = [](int r, int g, int b) { return kit::Color::rgb255(r, g, b); };
    auto meterLook = [&](GaugeSliderView& g) {
        g.setFillPathColor(hex(0xd8, 0xf4, 0x74));
        g.setBlankPathColor(hex(0x0c, 0x7d, 0x0d));
        setGaugeGlow(g, hex(0xd8, 0xf4, 0x74), hex(0x0c, 0x7d, 0x0d));
        g.setValue(20);
    };
    // Drawn off the pixel grid, the gauge draws everything directly and keeps no picture.
    auto draw = [](GaugeSliderView& g, double scale, double offGrid = 0) {
        auto canvas = kit::Canvas::withPointSize(g.bounds().size, scale);
        EXPECT_TRUE(canvas.ok());
        kit::GraphicsContext ctx(*canvas);
        ctx.translate(offGrid, 0);
        g.drawRect(ctx, g.bounds());
        return std::move(*canvas);
    };
    auto same = [](const kit::Canvas& a, const kit::Canvas& b) {
        if (a.widthPx() != b.widthPx() || a.heightPx() != b.heightPx()) return false;
        for (int y = 0; y < a.heightPx(); ++y)
            if (std::memcmp(a.data() + y * a.stride(), b.data() + y * b.stride(), size_t(a.widthPx()) * 4) != 0)
                return false;
        return true;
    };
    struct Case {
        const char* name;
        std::function<void(GaugeSliderView&)> change;
        double scale = 2;
    } cases[] = {
        {"value", [](GaugeSliderView& g) { g.setValue(9); }},
        {"fill colour", [&](GaugeSliderView& g) { g.setFillPathColor(hex(0xeb, 0xcc, 0xff)); }},
        {"track colour", [&](GaugeSliderView& g) { g.setBlankPathColor(hex(0x99, 0x00, 0xff)); }},
        {"ring colour", [&](GaugeSliderView& g) { g.setClockPathColor(hex(0xff, 0x00, 0x00)); }},
        {"glow colours", [&](GaugeSliderView& g) { setGaugeGlow(g, hex(0xff, 0xff, 0xff), hex(0xee, 0x44, 0xbd)); }},
        {"track width", [](GaugeSliderView& g) { g.setTrackWidth(20); }},
        {"dash length", [](GaugeSliderView& g) { g.setThickness(6); }},
        {"size",
         [](GaugeSliderView& g) {
             g.setFrame({0, 0, 154, 154});
         }},
        {"scale", [](GaugeSliderView&) {}, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto used = kit::View::create<GaugeSliderView>(kit::Rect{0, 0, 300, 300});
        meterLook(*used);
        draw(*used, 2);
        draw(*used, 2);  // the pictures are made
        k.change(*used);
        auto again = draw(*used, k.scale);

        auto fresh = kit::View::create<GaugeSliderView>(kit::Rect{0, 0, 300, 300});
        meterLook(*fresh);
        draw(*fresh, 2, 0.3);  // fixes the end point, as for the used gauge, and makes no picture
        k.change(*fresh);
        auto first = draw(*fresh, k.scale);
        EXPECT_TRUE(same(again, first));
    }
}

}  // namespace
