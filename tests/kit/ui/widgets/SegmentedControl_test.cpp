#include "kit/ui/widgets/SegmentedControl.h"

#include "WidgetTest.h"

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

}  // namespace
}  // namespace kit
