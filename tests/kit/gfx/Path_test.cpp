/*
 * Checks Path geometry through its public calls: the sweep an arc takes in each direction, where
 * arcs start and end, the bounds and containment of ellipses and rounded rectangles, translation,
 * refusal of non-finite or negative input, and blending between two paths. Each test builds its
 * own paths and shares no state.
 */
#include "kit/gfx/Path.h"

#include <numbers>

#include "TestSupport.h"

using namespace kit;

namespace {
constexpr double kPathPi = std::numbers::pi;
}

// Clockwise sweeps come out non-negative and counterclockwise ones non-positive, capped at one
// turn. For example, counterclockwise from 0 to pi/2 gives pi/2 - 2pi = -1.5pi. Equal angles or a
// NaN end give 0.
TEST(PathTest, ArcSweepFollowsThePlatformRule) {
    struct Case {
        double start, end;
        ArcDirection dir;
        double sweep;
    } cases[] = {
        {-1.2 * kPathPi, 0.2 * kPathPi, ArcDirection::Clockwise, 1.4 * kPathPi},
        {-1.2 * kPathPi, -1.55 * kPathPi, ArcDirection::Clockwise,
         1.65 * kPathPi},  // end before start: the long way round
        {0, 2 * kPathPi, ArcDirection::Clockwise, 2 * kPathPi},
        {0, 5 * kPathPi, ArcDirection::Clockwise, 2 * kPathPi},  // never more than one turn
        {0, kPathPi / 2, ArcDirection::CounterClockwise, -1.5 * kPathPi},
        {0, -kPathPi / 2, ArcDirection::CounterClockwise, -kPathPi / 2},
        {0, -7 * kPathPi, ArcDirection::CounterClockwise, -2 * kPathPi},
        {1, 1, ArcDirection::Clockwise, 0},
        {0, NAN, ArcDirection::Clockwise, 0},
    };
    for (const auto& k : cases)
        EXPECT_NEAR(Path::arcSweep(k.start, k.end, k.dir), k.sweep, 1e-9) << k.start << " " << k.end;
}

TEST(PathTest, ArcStartsAtItsStartAngleAndBoundsFollowTheCurve) {
    // Centre (50, 50), radius 30: the start angle pi/2 puts the first point at (50, 50 + 30) =
    // (50, 80), and the end angle pi at (50 - 30, 50) = (20, 50).
    Path p = Path::arc({50, 50}, 30, kPathPi / 2, kPathPi, ArcDirection::Clockwise);
    ASSERT_FALSE(p.elements().empty());
    EXPECT_EQ(p.elements().front().type, PathElement::Type::MoveTo);
    EXPECT_NEAR(p.elements().front().points[0].x, 50, 1e-9);
    EXPECT_NEAR(p.elements().front().points[0].y, 80, 1e-9);
    EXPECT_NEAR(p.currentPoint().x, 20, 1e-9);
    Rect b = p.bounds();
    EXPECT_NEAR(b.minX(), 20, 0.01);
    EXPECT_NEAR(b.maxY(), 80, 0.01);
    // The full circle is a closed curve around its centre.
    Path circle = Path::ellipse({0, 0, 40, 20});
    EXPECT_TRUE(circle.contains({20, 10}));
    EXPECT_FALSE(circle.contains({1, 1}));
    EXPECT_NEAR(circle.bounds().width(), 40, 0.01);
}

TEST(PathTest, RoundedRectAndTransform) {
    // The radius is clamped to half the shorter side, 40 / 2 = 20. So (1, 1) falls in a cut-off
    // corner, while (20, 1) lies past the corner curve.
    Path r = Path::roundedRect({0, 0, 100, 40}, 50);  // radius limited to 20
    EXPECT_FALSE(r.contains({1, 1}));
    EXPECT_TRUE(r.contains({50, 20}));
    EXPECT_TRUE(r.contains({20, 1}));
    Path moved = r.transformed(AffineTransform::translation(10, 5));
    EXPECT_NEAR(moved.bounds().minX(), 10, 1e-9);
    EXPECT_NEAR(moved.bounds().minY(), 5, 1e-9);
    Path bad;
    // A NaN point and a negative radius are both refused, leaving the path empty.
    bad.moveTo({NAN, 0});
    bad.addArc({0, 0}, -5, 0, 1, ArcDirection::Clockwise);
    EXPECT_TRUE(bad.isEmpty());
}

TEST(PathTest, InterpolationBlendsMatchingPathsOnly) {
    Path small = Path::ellipse({40, 40, 20, 20});
    Path big = Path::ellipse({0, 0, 100, 100});
    // At t = 0.5 the bounds blend linearly: minX is (40 + 0) / 2 = 20 and width is (20 + 100) / 2
    // = 60.
    Path half = Path::interpolated(small, big, 0.5);
    EXPECT_NEAR(half.bounds().minX(), 20, 1e-9);
    EXPECT_NEAR(half.bounds().width(), 60, 1e-9);
    Path line;
    line.moveTo({0, 0});
    line.lineTo({10, 10});
    // When the element counts differ, t below one half keeps the first path's elements and t above
    // it takes the second's.
    EXPECT_EQ(Path::interpolated(small, line, 0.4).elements().size(), small.elements().size());
    EXPECT_EQ(Path::interpolated(small, line, 0.6).elements().size(), 2u);
}
