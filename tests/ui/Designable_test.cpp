/*
 * Checks the gradient views. DesignableView's gradient layer stays empty until a property is set
 * or the trait collection changes; its two mode flags pick the gradient's direction; properties
 * set by name, as an interface file would set them, reach the layer; and GradientOverlayView
 * paints over what lies behind it, in green while it has no colours.
 */
#include "TestSupport.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"
#include "ui/DesignableButton.h"
#include "ui/DesignableView.h"
#include "ui/GradientOverlayView.h"

namespace {

using kit::Point;

class DesignableTest : public kit::test::KitTest {};

TEST_F(DesignableTest, NothingReachesTheGradientUntilSetOrTraitChange) {
    auto v = kit::View::create<DesignableView>(kit::Rect{0, 0, 100, 200});
    EXPECT_EQ(v->layer()->className(), "GradientLayer");
    EXPECT_TRUE(v->gradientLayer().colors().empty());
    EXPECT_TRUE(v->gradientLayer().locations().empty());
    // A trait change fills in the defaults: black to white with stops at 5% and 95%, running from
    // top to bottom.
    v->traitCollectionDidChange();
    EXPECT_EQ(v->gradientLayer().colors(), (std::vector<kit::Color>{kit::Color::black(), kit::Color::whiteColor()}));
    EXPECT_EQ(v->gradientLayer().locations(), (std::vector<double>{0.05, 0.95}));
    EXPECT_EQ(v->gradientLayer().startPoint(), (Point{0.5, 0}));
    EXPECT_EQ(v->gradientLayer().endPoint(), (Point{0.5, 1}));
}

TEST_F(DesignableTest, ModesChooseTheDirection) {
    struct Case {
        bool horizontal, diagonal;
        Point start, end;
    };
    // Start and end points are in the layer's unit coordinates, with (0,0) at the top left and
    // (1,1) at the bottom right.
    const Case cases[] = {
        {false, false, {0.5, 0}, {0.5, 1}},  // top to bottom
        {false, true, {0, 0}, {1, 1}},       // top-left to bottom-right
        {true, false, {0, 0.5}, {1, 0.5}},   // left to right
        {true, true, {1, 0}, {0, 1}},        // top-right to bottom-left
    };
    for (auto& c : cases) {
        auto v = kit::View::create<DesignableView>(kit::Rect{0, 0, 100, 100});
        // setProperty returns true only when the name is known and the value's type fits it.
        ASSERT_TRUE(v->setProperty("horizontalMode", c.horizontal));
        ASSERT_TRUE(v->setProperty("diagonalMode", c.diagonal));
        EXPECT_EQ(v->gradientLayer().startPoint(), c.start) << c.horizontal << c.diagonal;
        EXPECT_EQ(v->gradientLayer().endPoint(), c.end) << c.horizontal << c.diagonal;
    }
}

TEST_F(DesignableTest, InterfaceFileSetsColoursAndStops) {
    // The view is made by class name through the registry; a null result would mean DesignableView
    // is not registered.
    auto v = kit::ClassRegistry::shared().makeView("DesignableView", {0, 0, 10, 10});
    ASSERT_NE(v, nullptr);
    auto* d = dynamic_cast<DesignableView*>(v.get());
    ASSERT_TRUE(d->setProperty("startColor", "#FF0000"));
    ASSERT_TRUE(d->setProperty("startLocation", 0.5));
    ASSERT_TRUE(d->setProperty("endLocation", 0.5));
    EXPECT_EQ(d->gradientLayer().colors().front(), kit::Color::red());
    EXPECT_EQ(d->gradientLayer().locations(), (std::vector<double>{0.5, 0.5}));
    // An integer given for a colour property is refused with false.
    EXPECT_FALSE(d->setProperty("startColor", 12));
    EXPECT_NE(kit::ClassRegistry::shared().makeView("DesignableButton", {}), nullptr);
}

TEST_F(DesignableTest, OverlayPaintsTopToBottomOverWhatIsBehind) {
    auto canvas = kit::Canvas::withPointSize({40, 100}, 1);
    ASSERT_TRUE(canvas);
    // On white, a clear-to-black overlay gives red near 1 at the top, near 0.5 halfway down and
    // near 0 at the bottom, so the red channel shows how far down the gradient a row lies.
    canvas->clear(kit::Color::whiteColor());
    kit::GraphicsContext ctx(*canvas);
    auto overlay = kit::View::create<GradientOverlayView>(kit::Rect{0, 0, 40, 100});
    EXPECT_TRUE(overlay->backgroundColor().isClear());
    overlay->setStartColor(kit::Color::clear());
    overlay->setEndColor(kit::Color::black());
    overlay->drawRect(ctx, {0, 0, 40, 10});  // a small dirty rect still paints the whole bounds
    auto top = canvas->pixel(20, 1), middle = canvas->pixel(20, 50), bottom = canvas->pixel(20, 98);
    EXPECT_GT(top.r, 0.95);
    EXPECT_NEAR(middle.r, 0.5, 0.05);
    EXPECT_LT(bottom.r, 0.05);
}

TEST_F(DesignableTest, OverlayIsGreenUntilColoured) {
    auto canvas = kit::Canvas::withPointSize({10, 10}, 1);
    ASSERT_TRUE(canvas);
    kit::GraphicsContext ctx(*canvas);
    GradientOverlayView overlay({0, 0, 10, 10});
    overlay.drawRect(ctx, overlay.bounds());
    EXPECT_EQ(canvas->pixel(5, 5), kit::Color::green());
}

}  // namespace
