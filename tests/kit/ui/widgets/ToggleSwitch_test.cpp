/*
 * Tests a switch that flips on each tap and follows a drag to the side it ends on. It sends a
 * value-changed event only when its state changes. It draws the on colour with its thumb on the
 * right, and refuses properties of the wrong kind or unknown name.
 */
#include "kit/ui/widgets/ToggleSwitch.h"

#include "WidgetTest.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, ToggleSwitchFlipsOnTapAndFollowsADrag) {
    auto sw = place<ToggleSwitch>({100, 100, 51, 31});
    int changes = countEvents(*sw, ControlEvent::ValueChanged);
    tap({120, 115});
    EXPECT_TRUE(sw->isOn());
    tap({120, 115});
    EXPECT_FALSE(sw->isOn());
    // A drag ending right of the middle turns the switch on; one ending to the left turns it off.
    drag({110, 115}, {145, 115});
    EXPECT_TRUE(sw->isOn());
    drag({140, 115}, {100, 115});
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(*counters[changes], 4);
    // The same drag while already off changes nothing, so no event is sent.
    drag({140, 115}, {100, 115});  // already off: no change, no event
    EXPECT_EQ(*counters[changes], 4);
}

TEST_F(WidgetTest, SwitchDrawsItsState) {
    auto canvas = Canvas::withPointSize({200, 40}, 1);
    ASSERT_TRUE(canvas);
    {
        GraphicsContext ctx(*canvas);
        // Drawn with no window, straight onto a canvas at scale 1, so pixel positions equal
        // points.
        ToggleSwitch sw({0, 0, 51, 31});
        sw.setOn(true);
        sw.drawRect(ctx, sw.bounds());
    }
    Color track = canvas->pixel(8, 15);  // left of the thumb: the on colour
    EXPECT_NEAR(track.g, 199 / 255.0, 0.03);
    EXPECT_GT(canvas->pixel(37, 15).r, 0.95) << "the white thumb sits on the right";
}

TEST_F(WidgetTest, SwitchPropertiesAreCheckedByKind) {
    ToggleSwitch sw;
    EXPECT_TRUE(sw.setProperty("on", true));
    EXPECT_TRUE(sw.isOn());
    EXPECT_FALSE(sw.setProperty("onTintColor", "not a colour"));
    // An unknown key is refused just like a value of the wrong kind.
    EXPECT_FALSE(sw.setProperty("noSuchKey", 1));
}

}  // namespace
}  // namespace kit
