/*
 * Tests a slider that moves only when a drag starts on its thumb. It maps the thumb's place along
 * the track span onto its value range, and reports every move or, when not continuous, only once
 * at the end. When drawn it fills the track up to the value in the minimum tint.
 */
#include "kit/ui/widgets/Slider.h"

#include "WidgetTest.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, SliderFollowsADragFromItsThumbAndReportsEachChange) {
    auto slider = place<Slider>({20, 100, 228, 31});  // track span 200 points
    slider->setValue(0);
    int changes = countEvents(*slider, ControlEvent::ValueChanged);
    // Starts on the thumb centre, 14 points in from the left at value 0; 150 points along the
    // 200-point span gives 0.75.
    drag({20 + 14, 115}, {20 + 14 + 150, 115});
    EXPECT_NEAR(slider->value(), 0.75, 1e-9);
    EXPECT_EQ(*counters[changes], 4) << "a continuous slider reports every move";

    drag({20 + 14 + 150, 115}, {600, 115});  // beyond the end
    EXPECT_EQ(slider->value(), 1);

    slider->setValue(0);
    *counters[changes] = 0;
    // 200 is away from the thumb, which is still at x 34 for value 0, so the drag does nothing.
    drag({200, 115}, {100, 115});  // starts on the bare track
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(*counters[changes], 0);
}

TEST_F(WidgetTest, NonContinuousSliderReportsOnceAtTheEnd) {
    auto slider = place<Slider>({0, 0, 128, 31});
    ASSERT_TRUE(slider->setProperty("continuous", false));
    ASSERT_TRUE(slider->setProperty("maximumValue", 10));
    ASSERT_TRUE(slider->setProperty("value", 0));
    int changes = countEvents(*slider, ControlEvent::ValueChanged);
    // A 128-point width leaves a 100-point span; 50 points of drag is half of it, which is 5 on a
    // 0...10 scale.
    drag({14, 15}, {64, 15});
    EXPECT_NEAR(slider->value(), 5, 1e-9);
    EXPECT_EQ(*counters[changes], 1);
}

TEST_F(WidgetTest, SliderDrawsItsState) {
    auto canvas = Canvas::withPointSize({200, 40}, 1);
    ASSERT_TRUE(canvas);
    {
        GraphicsContext ctx(*canvas);
        Slider slider({0, 0, 200, 31});
        slider.setMinimumTrackTintColor(Color::red());
        slider.setValue(0.5);
        slider.drawRect(ctx, slider.bounds());
    }
    // Drawn at 0.5 on a 200-point slider, x 40 lies in the red filled half and x 170 in the
    // unfilled half.
    EXPECT_GT(canvas->pixel(40, 15).r, 0.9);  // filled part
    EXPECT_LT(canvas->pixel(40, 15).g, 0.1);
    EXPECT_GT(canvas->pixel(170, 15).g, 0.7);  // the grey rest of the track
}

}  // namespace
}  // namespace kit
