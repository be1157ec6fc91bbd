#include "kit/gfx/GraphicsContext.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "TestSupport.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/Image.h"

using namespace kit;

namespace {

constexpr double pi = std::numbers::pi;

Canvas makeCanvas(double wPt, double hPt, double scale) {
    auto c = Canvas::withPointSize({wPt, hPt}, scale);
    EXPECT_TRUE(c.ok());
    return std::move(*c);
}

// The pixel under a point given in points.
Color at(const Canvas& c, double xPt, double yPt) {
    return c.pixel(static_cast<int>(std::floor(xPt * c.scale())), static_cast<int>(std::floor(yPt * c.scale())));
}

void expectColor(const Color& got, const Color& want, double tol = 0.02) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

class GraphicsContextTest : public test::KitTest {};

}  // namespace

TEST_F(GraphicsContextTest, CanvasSizesAndLimits) {
    auto c = Canvas::withPointSize({390, 844}, 3);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->widthPx(), 1170);
    EXPECT_EQ(c->heightPx(), 2532);
    EXPECT_DOUBLE_EQ(c->widthPoints(), 390);
    EXPECT_GE(c->stride(), 1170 * 4);

    auto tooBig = Canvas::create(40000, 10, 1);
    ASSERT_FALSE(tooBig.ok());
    EXPECT_NE(tooBig.error().description.find("32767"), std::string::npos);
    EXPECT_FALSE(Canvas::withPointSize({20000, 10}, 2).ok());
    EXPECT_FALSE(Canvas::create(0, 10, 1).ok());
    EXPECT_FALSE(Canvas::create(10, 10, 0).ok());
}

TEST_F(GraphicsContextTest, FilledRectangleAtScaleTwo) {
    Canvas c = makeCanvas(20, 20, 2);
    c.clear(Color::whiteColor());
    {
        GraphicsContext g(c);
        g.fillRect({5, 5, 10, 10}, Color::rgb255(200, 40, 10));
    }
    // Points 5...15 are pixels 10...29.
    expectColor(c.pixel(10, 10), Color::rgb255(200, 40, 10));
    expectColor(c.pixel(29, 29), Color::rgb255(200, 40, 10));
    expectColor(c.pixel(9, 9), Color::whiteColor());
    expectColor(c.pixel(30, 30), Color::whiteColor());
    // Half-transparent colours come back un-premultiplied.
    {
        GraphicsContext g(c);
        c.clear();
        g.fillRect({0, 0, 20, 20}, Color::rgb(1, 0, 0, 0.5));
    }
    expectColor(c.pixel(3, 3), Color::rgb(1, 0, 0, 0.5));
}

TEST_F(GraphicsContextTest, ArcAnglesGrowClockwiseOnScreen) {
    // A short arc around each angle: the pixel on the circle there is painted, the opposite one not.
    struct Case {
        double angle;
        Point expected;  // where the arc must be, centre (50, 50), radius 30
    } cases[] = {{0, {80, 50}}, {pi / 2, {50, 80}}, {pi, {20, 50}}, {-pi / 2, {50, 20}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.angle);
        Canvas c = makeCanvas(100, 100, 2);
        GraphicsContext g(c);
        g.setLineWidth(6);
        g.addArc({50, 50}, 30, k.angle - 0.2, k.angle + 0.2, ArcDirection::Clockwise);
        g.setStrokeColor(Color::black());
        g.stroke();
        EXPECT_GT(at(c, k.expected.x, k.expected.y).a, 0.9);
        EXPECT_EQ(at(c, 100 - k.expected.x, 100 - k.expected.y).a, 0);
    }
}

TEST_F(GraphicsContextTest, ClockwiseAndCounterClockwiseTakeOppositeWays) {
    Point lowerRight{50 + 30 * std::cos(pi / 4), 50 + 30 * std::sin(pi / 4)};
    Point top{50, 20};
    for (auto dir : {ArcDirection::Clockwise, ArcDirection::CounterClockwise}) {
        Canvas c = makeCanvas(100, 100, 1);
        GraphicsContext g(c);
        g.setLineWidth(6);
        g.addArc({50, 50}, 30, 0, pi / 2, dir);
        g.stroke();
        bool cw = dir == ArcDirection::Clockwise;
        EXPECT_EQ(at(c, lowerRight.x, lowerRight.y).a > 0.9, cw);
        EXPECT_EQ(at(c, top.x, top.y).a > 0.9, !cw);
    }
}

TEST_F(GraphicsContextTest, ArcNeverDrawsMoreThanOneTurn) {
    // A half-transparent stroke shows overlap: a second turn would darken it.
    Canvas c = makeCanvas(100, 100, 1);
    GraphicsContext g(c);
    g.setLineWidth(6);
    g.setStrokeColor(Color::rgb(0, 0, 0, 0.5));
    g.addArc({50, 50}, 30, 0, 5 * pi, ArcDirection::Clockwise);
    g.stroke();
    EXPECT_NEAR(at(c, 50, 80).a, 0.5, 0.02);
    EXPECT_NEAR(at(c, 20, 50).a, 0.5, 0.02);
}

TEST_F(GraphicsContextTest, ZeroWidthLineIsOneDevicePixel) {
    Canvas c = makeCanvas(20, 20, 2);
    GraphicsContext g(c);
    g.setLineWidth(0);
    g.moveTo({1, 10.25});  // device y 20.5: the middle of pixel row 20
    g.lineTo({19, 10.25});
    g.stroke();
    EXPECT_GT(c.pixel(20, 20).a, 0.95);
    EXPECT_EQ(c.pixel(20, 19).a, 0);
    EXPECT_EQ(c.pixel(20, 21).a, 0);
}

TEST_F(GraphicsContextTest, InvalidDashIsIgnoredAndDrawingGoesOn) {
    auto lineCoverage = [](GraphicsContext& g, Canvas& c, double y) {
        g.moveTo({0, y});
        g.lineTo({100, y});
        g.stroke();
        int painted = 0;
        for (int x = 0; x < 100; ++x) painted += c.pixel(x, static_cast<int>(y)).a > 0.5;
        return painted;
    };
    Canvas c = makeCanvas(100, 40, 1);
    GraphicsContext g(c);
    g.setLineWidth(4);
    for (const auto& bad : std::vector<std::vector<double>>{{10, -2.5}, {0, 0}, {NAN, 1}}) {
        g.save();
        EXPECT_FALSE(g.setLineDash(0, bad));
        g.restore();
    }
    g.save();
    EXPECT_FALSE(g.setLineDash(0, {10, -2.5}));
    EXPECT_EQ(lineCoverage(g, c, 10), 100);  // solid: the bad pattern changed nothing
    g.restore();
    EXPECT_TRUE(g.setLineDash(0, {5, 5}));
    int dashed = lineCoverage(g, c, 30);
    EXPECT_GT(dashed, 40);
    EXPECT_LT(dashed, 60);
    g.clearLineDash();
    g.fillRect({0, 0, 5, 5}, Color::red());
    EXPECT_EQ(c.pixel(2, 2), Color::red());
}

TEST_F(GraphicsContextTest, SingularTransformDrawsNothingUntilRestore) {
    Canvas c = makeCanvas(20, 20, 1);
    GraphicsContext g(c);
    g.save();
    g.scale(0, 1);
    g.fillRect({0, 0, 20, 20}, Color::red());
    EXPECT_EQ(c.pixel(10, 10).a, 0);
    g.restore();
    g.fillRect({0, 0, 20, 20}, Color::red());
    EXPECT_EQ(c.pixel(10, 10), Color::red());
}

TEST_F(GraphicsContextTest, TransformsApplyInUserSpace) {
    Canvas c = makeCanvas(100, 100, 2);
    GraphicsContext g(c);
    g.translate(50, 50);
    g.rotate(pi / 2);  // clockwise on screen: +x now points down
    g.fillRect({10, -2, 20, 4}, Color::blue());
    EXPECT_EQ(at(c, 50, 70), Color::blue());
    EXPECT_EQ(at(c, 70, 50).a, 0);
    AffineTransform t = g.transform();
    EXPECT_NEAR(t.tx, 50, 1e-9);
    EXPECT_NEAR(t.b, 1, 1e-9);
}

TEST_F(GraphicsContextTest, ClipLimitsDrawingUntilRestore) {
    Canvas c = makeCanvas(100, 100, 2);
    GraphicsContext g(c);
    g.save();
    g.clipToRect({0, 0, 50, 50});
    g.fillRect({0, 0, 100, 100}, Color::green());
    EXPECT_EQ(at(c, 25, 25), Color::green());
    EXPECT_EQ(at(c, 75, 75).a, 0);
    g.restore();
    g.fillRect({60, 60, 40, 40}, Color::red());
    EXPECT_EQ(at(c, 75, 75), Color::red());
}

TEST_F(GraphicsContextTest, LinearGradientEnds) {
    Canvas c = makeCanvas(100, 10, 1);
    GraphicsContext g(c);
    g.drawLinearGradient({{Color::red(), Color::blue()}, {0, 1}}, {0, 0}, {100, 0});
    expectColor(c.pixel(0, 5), Color::red(), 0.03);
    expectColor(c.pixel(99, 5), Color::blue(), 0.03);
    Color mid = c.pixel(50, 5);
    EXPECT_NEAR(mid.r, 0.5, 0.05);
    EXPECT_NEAR(mid.b, 0.5, 0.05);
}

TEST_F(GraphicsContextTest, ShadowFallsOffAndEndsWithinTwiceTheBlur) {
    for (double scale : {1.0, 3.0}) {
        SCOPED_TRACE(scale);
        const double blur = 15;
        Canvas c = makeCanvas(200, 200, scale);
        GraphicsContext g(c);
        g.setShadow({0, 0}, blur, Color::red());
        g.fillRect({80, 80, 40, 40}, Color::whiteColor());
        // The shape itself stays white.
        EXPECT_EQ(at(c, 100, 100), Color::whiteColor());
        // To the right of the shape (edge at x = 120) the red shadow fades out.
        double prev = 1;
        for (double x : {121.0, 125.0, 130.0, 135.0}) {
            Color p = at(c, x, 100);
            EXPECT_NEAR(p.r, 1, 0.05);
            EXPECT_LT(p.a, prev) << x;
            prev = p.a;
        }
        EXPECT_GT(at(c, 121, 100).a, 0.3);
        EXPECT_EQ(at(c, 120 + 2 * blur + 1, 100).a, 0);
        EXPECT_EQ(at(c, 100, 80 - 2 * blur - 1).a, 0);
    }
}

// Drawing that lies wholly outside the clip leaves nothing, but its shadow may still fall inside;
// drawing that reaches the clip by a sliver still draws that sliver.
TEST_F(GraphicsContextTest, DrawingOutsideTheClipLeavesOnlyItsShadow) {
    Canvas c = makeCanvas(100, 40, 2);
    GraphicsContext g(c);
    g.setShadow({150, 0}, 4, Color::blue());
    g.fillRect({-140, 10, 20, 20}, Color::red());  // far left, out of the picture
    EXPECT_GT(at(c, 20, 20).b, 0.9);
    EXPECT_EQ(at(c, 20, 20).r, 0);
    g.clearShadow();
    g.save();
    g.clipToRect({50, 0, 50, 40});
    g.fillRect({10, 0, 39.75, 10}, Color::red());   // ends a quarter point before the clip
    g.fillRect({10, 20, 40.25, 10}, Color::red());  // reaches a quarter point into it
    g.restore();
    EXPECT_EQ(at(c, 49.9, 5).a, 0);
    EXPECT_EQ(at(c, 50.1, 5).a, 0);
    EXPECT_NEAR(at(c, 50.1, 25).a, 0.5, 0.05);  // half of the first pixel inside the clip
}

TEST_F(GraphicsContextTest, ShadowOffsetAndLifetime) {
    Canvas c = makeCanvas(100, 100, 2);
    GraphicsContext g(c);
    g.save();
    g.setShadow({10, 0}, 0, Color::black());  // crisp copy 10 points to the right
    g.restore();
    g.fillRect({0, 0, 10, 10}, Color::red());  // the restore removed the shadow
    EXPECT_EQ(at(c, 15, 5).a, 0);

    g.setShadow({10, 0}, 0, Color::black());
    g.fillRect({0, 20, 10, 10}, Color::red());
    g.fillRect({0, 40, 10, 10}, Color::red());  // still in force for later drawing
    EXPECT_EQ(at(c, 15, 25), Color::black());
    EXPECT_EQ(at(c, 15, 45), Color::black());
    g.clearShadow();
    g.fillRect({0, 60, 10, 10}, Color::red());
    EXPECT_EQ(at(c, 15, 65).a, 0);
}

TEST_F(GraphicsContextTest, TransparencyLayerCompositesAsOnePicture) {
    Canvas c = makeCanvas(30, 10, 1);
    GraphicsContext g(c);
    g.setAlpha(0.5);
    g.beginTransparencyLayer();
    g.fillRect({0, 0, 20, 10}, Color::blue());
    g.fillRect({10, 0, 20, 10}, Color::blue());
    g.endTransparencyLayer();
    EXPECT_NEAR(c.pixel(5, 5).a, 0.5, 0.02);
    EXPECT_NEAR(c.pixel(15, 5).a, 0.5, 0.02);  // the overlap is not darker
    EXPECT_DOUBLE_EQ(g.alpha(), 0.5);
}

// A white line one pixel wide on black, reduced: at half size every pixel still counts; reduced
// further, the line must still show (averaged into its neighbours), not fall between samples.
TEST_F(GraphicsContextTest, ReducedImagesKeepEveryPixel) {
    constexpr int kSide = 16;
    std::vector<uint32_t> px(kSide * kSide, 0xff000000u);
    for (int y = 0; y < kSide; ++y) px[static_cast<size_t>(y * kSide + 3)] = 0xffffffffu;
    auto img = Image::fromPremultipliedARGB(kSide, kSide, px.data(), kSide);
    ASSERT_TRUE(img.ok());
    struct Case {
        int side;          // drawn size in pixels
        double lineShare;  // how much of the line the pixel over it holds
    };
    for (Case k : {Case{8, 0.5}, Case{4, 0.25}}) {
        SCOPED_TRACE(k.side);
        Canvas c = makeCanvas(k.side, k.side, 1);
        c.clear(Color::black());
        {
            GraphicsContext g(c);
            g.drawImage(**img, {0, 0, double(k.side), double(k.side)});
        }
        int over = 3 * k.side / kSide;
        EXPECT_NEAR(c.pixel(over, k.side / 2).r, k.lineShare, 0.06);
        double total = 0;
        for (int x = 0; x < k.side; ++x) total += c.pixel(x, k.side / 2).r;
        EXPECT_NEAR(total, double(k.side) / kSide, 0.06);  // the line's light, neither lost nor doubled
    }
}

// An image reduced below half size is kept filtered once drawn the same way twice: every drawing
// shows what the first showed (over a background, at a fraction of a pixel, with alpha), and
// another size, place or image is filtered anew; images made one after another in the same place
// each show their own pixels.
TEST_F(GraphicsContextTest, KeptReducedImagesDrawWhatTheImageDraws) {
    auto stripes = [](uint32_t a, uint32_t b) {
        std::vector<uint32_t> px(150 * 36);
        for (size_t i = 0; i < px.size(); ++i) px[i] = ((i % 150) / 3 + (i / 150) / 2) % 2 ? a : b;
        auto img = Image::fromPremultipliedARGB(150, 36, px.data(), 150);
        EXPECT_TRUE(img.ok());
        return *img;
    };
    auto draw = [](const Image& img, const Rect& r, double alpha) {
        Canvas c = makeCanvas(80, 24, 2);
        c.clear(Color::rgb(0.1, 0.2, 0.7));
        GraphicsContext g(c);
        g.drawImage(img, r, alpha);
        return c;
    };
    auto same = [](const Canvas& a, const Canvas& b) {
        for (int y = 0; y < a.heightPx(); ++y)
            if (std::memcmp(a.data() + y * a.stride(), b.data() + y * b.stride(), size_t(a.widthPx()) * 4) != 0)
                return false;
        return true;
    };
    auto red = stripes(0xffff0000u, 0x80000000u), green = stripes(0xff00ff00u, 0x00000000u);
    struct Case {
        Rect rect;
        double alpha;
    } cases[] = {
        {{3.3, 2.7, 36.6, 8.8}, 1}, {{3.3, 2.7, 36.6, 8.8}, 0.6}, {{10, 4, 30, 7.2}, 1}, {{3.1, 2.7, 36.6, 8.8}, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rect.x());
        Canvas first = draw(*red, k.rect, k.alpha);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(draw(*red, k.rect, k.alpha), first)) << "drawing " << i + 2;
        EXPECT_FALSE(same(draw(*green, k.rect, k.alpha), first)) << "another image";
    }
    // Images made and freed one after another, each drawn three times in the same place.
    for (Color colour : {Color::rgb(0, 0, 1), Color::rgb(1, 1, 0), Color::rgb(0, 1, 1)}) {
        auto img = stripes(
            0xff000000u | uint32_t(colour.r * 255) << 16 | uint32_t(colour.g * 255) << 8 | uint32_t(colour.b * 255),
            0xff000000u);
        for (int i = 0; i < 3; ++i) {
            Canvas c = draw(*img, cases[0].rect, 1);
            Color mid = at(c, 20, 7);  // stripes of the colour and black, about half and half
            for (double channel : {colour.r * 0.5 - mid.r, colour.g * 0.5 - mid.g, colour.b * 0.5 - mid.b})
                EXPECT_NEAR(channel, 0, 0.2) << "drawing " << i + 1;
        }
    }
}
