// The desktop window's geometry: the size it opens at on a screen, the picture in a resized window
// and how the pointer maps back to points, and where a turned window goes.
#include "kit/ui/WindowFit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kit {
namespace {

const Size kPhone{390, 844}, kTablet{810, 1080};

TEST(WindowFit, OpensAsLargeAsFitsTheWorkAreaWithTheDevicesAspect) {
    struct Case {
        const char* what;
        Size points;
        ScreenRect area;
        WindowDecorations frame;
        double cap;
        PixelSize size;
        ScreenRect client;
    };
    const Case cases[] = {
        // A phone on a 1366x768 screen: the height decides, and the whole pixels of the width
        // leave the picture a pixel shorter than the screen; whole and centred.
        {"phone, 1366x768", kPhone, {0, 0, 1366, 768}, {}, 3, {354, 767}, {506, 0, 354, 767}},
        // A panel at the top (work area from y 27) and a title bar of 30 take their share.
        {"phone, panel and title bar", kPhone, {0, 27, 1366, 741}, {2, 30, 2, 2}, 3, {327, 708}, {519, 57, 327, 708}},
        {"tablet, 1280x1024", kTablet, {0, 0, 1280, 1024}, {}, 2, {768, 1024}, {256, 0, 768, 1024}},
        // Turned: the width decides.
        {"landscape phone, 1366x768", {844, 390}, {0, 0, 1366, 768}, {}, 3, {1366, 631}, {0, 68, 1366, 631}},
        // Never larger than the device's own pixels.
        {"phone, 4K at most twice", kPhone, {0, 0, 3840, 2160}, {}, 2, {780, 1688}, {1530, 236, 780, 1688}},
    };
    for (const auto& c : cases) {
        PixelSize size = windowSize(c.points, largestScale(c.points, c.area, c.frame, c.cap));
        EXPECT_EQ(size, c.size) << c.what;
        // The picture fills the window it opens at: no bar of a pixel beside it.
        EXPECT_EQ(fitPicture(c.points, size).picture, (ScreenRect{0, 0, size.width, size.height})) << c.what;
        ScreenRect client = centredInWorkArea(size, c.area, c.frame);
        EXPECT_EQ(client, c.client) << c.what;
        // The whole window, frame included, lies in the work area.
        EXPECT_GE(client.x - c.frame.left, c.area.x) << c.what;
        EXPECT_GE(client.y - c.frame.top, c.area.y) << c.what;
        EXPECT_LE(client.maxX() + c.frame.right, c.area.maxX()) << c.what;
        EXPECT_LE(client.maxY() + c.frame.bottom, c.area.maxY()) << c.what;
    }
}

TEST(WindowFit, AResizedWindowShowsThePictureWholeWithBarsAndMapsThePointerBack) {
    struct Case {
        const char* what;
        PixelSize window;
        double scale;
        ScreenRect picture;
    };
    const Case cases[] = {
        // The window it opened at: its width decides, a pixel to spare below.
        {"the size it opened at", {354, 768}, 354.0 / 390, {0, 0, 354, 767}},
        {"wider: bars left and right", {800, 422}, 0.5, {302, 0, 195, 422}},
        {"taller: bars above and below", {780, 2000}, 2, {0, 156, 780, 1688}},
        {"twice the points", {780, 1688}, 2, {0, 0, 780, 1688}},
    };
    for (const auto& c : cases) {
        ScreenFit fit = fitPicture(kPhone, c.window);
        EXPECT_DOUBLE_EQ(fit.scale, c.scale) << c.what;
        EXPECT_EQ(fit.picture, c.picture) << c.what;
        // The picture is exactly what the renderer draws at that scale: shown pixel for pixel.
        EXPECT_EQ(fit.picture.width, int(std::ceil(kPhone.width * fit.scale - 1e-9))) << c.what;
        EXPECT_EQ(fit.picture.height, int(std::ceil(kPhone.height * fit.scale - 1e-9))) << c.what;
        // Corners of the screen map to the picture's corners and back.
        for (Point p : {Point{0, 0}, Point{390, 844}, Point{195, 422}}) {
            Point w = fit.toWindow(p);
            Point back = fit.toPoints(w.x, w.y);
            EXPECT_NEAR(back.x, p.x, 1e-9) << c.what;
            EXPECT_NEAR(back.y, p.y, 1e-9) << c.what;
        }
    }
    // The pointer on a bar is on no point of the screen; just inside the picture it is.
    ScreenFit wide = fitPicture(kPhone, {800, 422});
    EXPECT_FALSE(wide.covers(301, 200));
    EXPECT_TRUE(wide.covers(302, 200));
    EXPECT_FALSE(wide.covers(497, 200));
    Point p = wide.toPoints(302 + 100, 211);
    EXPECT_DOUBLE_EQ(p.x, 200);
    EXPECT_DOUBLE_EQ(p.y, 422);
    // A window of no size shows nothing and divides by nothing.
    EXPECT_EQ(fitPicture(kPhone, {0, 0}).picture, (ScreenRect{0, 0, 0, 0}));
}

TEST(WindowFit, ATurnedWindowKeepsItsScaleWhereItFitsAndStaysOnTheScreen) {
    const ScreenRect screen{0, 0, 1366, 768};
    struct Case {
        const char* what;
        Size points;
        double scale;
        ScreenRect before;
        ScreenRect after;
    };
    const Case cases[] = {
        // The phone window filling the height turns to landscape: same scale, about the same centre,
        // inside the screen.
        {"portrait to landscape", {844, 390}, 768.0 / 844, {506, 0, 354, 767}, {300, 206, 767, 354}},
        // Half size in the right corner: it turns and is moved back onto the screen.
        {"near the right edge", {844, 390}, 0.5, {1100, 300, 195, 422}, {944, 413, 422, 195}},
        // Too large for the screen once turned: as large as fits.
        {"larger than the screen", {844, 390}, 2, {0, 0, 780, 1688}, {0, 137, 1366, 631}},
        // Back upright after being turned: the height decides again.
        {"landscape to portrait", kPhone, 1366.0 / 844, {0, 68, 1366, 631}, {506, 0, 354, 767}},
    };
    for (const auto& c : cases) {
        ScreenRect r = windowAfterTurn(c.points, c.scale, c.before, screen, {}, 3);
        EXPECT_EQ(r, c.after) << c.what;
    }
    // With a frame, the frame stays on the screen too.
    ScreenRect framed = keptInWorkArea({-50, -10, 300, 500}, screen, {4, 30, 4, 4});
    EXPECT_EQ(framed, (ScreenRect{4, 30, 300, 500}));
    framed = keptInWorkArea({1300, 700, 300, 500}, screen, {4, 30, 4, 4});
    EXPECT_EQ(framed, (ScreenRect{1062, 264, 300, 500}));
}

// A size the window manager granted that the hints did not hold (icewm keeps neither the aspect
// nor the least size) comes back to the device's shape; one the hints held stays.
TEST(WindowFit, AGrantedSizeOutOfShapeOrLimitsComesBackToTheLargestFittingShape) {
    const ScreenRect icewm{0, 0, 1366, 742};  // its taskbar below
    const WindowDecorations frame{4, 20, 4, 4};
    struct Case {
        const char* what;
        Size points;
        PixelSize granted;
        PixelSize shaped;
    };
    const Case cases[] = {
        {"phone, in shape", kPhone, {300, 649}, {300, 649}},
        {"phone, a pixel off the shape", kPhone, {301, 649}, {301, 649}},
        {"phone, too wide", kPhone, {1000, 700}, {323, 700}},
        {"phone, wider still", kPhone, {1300, 700}, {323, 700}},
        {"phone, too tall and too wide", kPhone, {1000, 1000}, {331, 717}},
        {"phone, too tall", kPhone, {329, 800}, {329, 711}},
        {"phone, under the least size", kPhone, {100, 100}, {130, 281}},
        {"tablet, too wide", kTablet, {1000, 700}, {525, 700}},
        {"tablet, under the least size", kTablet, {200, 400}, {270, 360}},
        {"landscape tablet, too tall", {1080, 810}, {700, 700}, {700, 525}},
    };
    for (const auto& c : cases) {
        int least = static_cast<int>(std::lround(std::min(c.points.width, c.points.height) / 3));
        PixelSize shaped = shapedWindowSize(c.points, c.granted, icewm, frame, 3, least);
        EXPECT_EQ(shaped, c.shaped) << c.what;
        EXPECT_LE(shaped.height + frame.top + frame.bottom, icewm.height) << c.what;
    }
}

}  // namespace
}  // namespace kit
