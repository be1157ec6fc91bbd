#include "kit/ui/widgets/SegmentedControl.h"

#include "WidgetTest.h"
#include "kit/gfx/Canvas.h"
#include "kit/ui/Renderer.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, SegmentedControlSelectsTheTappedSegment) {
    auto seg = place<SegmentedControl>({0, 200, 300, 32});
    ASSERT_TRUE(seg->setProperty("segments", Value::Array{"One", "Two", "Three"}));
    int changes = countEvents(*seg, ControlEvent::ValueChanged);
    EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::noSegment);
    tap({250, 215});
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    tap({150, 215});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    tap({160, 215});  // the selected one again
    EXPECT_EQ(*counters[changes], 2);
    EXPECT_EQ(seg->titleForSegment(1), "Two");
}

TEST_F(WidgetTest, SegmentTitlesMustBeText) {
    SegmentedControl seg;
    EXPECT_FALSE(seg.setProperty("segments", Value::Array{1, 2}));
}

// Titles read on what lies behind them: an unselected title on a black screen is light, on a
// white one dark; the selected title reads on its white tint either way.
TEST_F(WidgetTest, SegmentTitlesReadOnTheirBackdrop) {
    struct Case {
        Color screen;
        bool lightUnselected;
    };
    for (auto c : {Case{Color::black(), true}, Case{Color::whiteColor(), false}}) {
        window->setFrame({0, 0, 200, 32});
        window->setBackgroundColor(c.screen);
        auto seg = place<SegmentedControl>({0, 0, 200, 32});
        ASSERT_TRUE(seg->setProperty("segments", Value::Array{"Single", "Multiple"}));
        seg->setSelectedSegmentIndex(1);
        Renderer renderer;
        auto shot = renderer.renderToImage(*window);
        ASSERT_TRUE(shot);
        // Pixels clearly lighter and clearly darker than the backdrop, in each segment.
        auto count = [&](int segment, bool light) {
            Rect r = seg->segmentRect(segment).insetBy(6, 4);
            int n = 0;
            for (int y = int(r.minY()); y < int(r.maxY()); ++y)
                for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
                    Color p = shot->pixel(int(x * shot->scale()), int(y * shot->scale()));
                    double l = (p.r + p.g + p.b) / 3;
                    n += light ? l > 0.75 : l < 0.25;
                }
            return n;
        };
        EXPECT_GT(count(0, c.lightUnselected), 20)
            << "unselected title on a " << (c.lightUnselected ? "dark" : "light") << " screen";
        EXPECT_GT(count(1, false), 20) << "selected title on its white tint";
        seg->removeFromSuperview();
    }
}

}  // namespace
}  // namespace kit
