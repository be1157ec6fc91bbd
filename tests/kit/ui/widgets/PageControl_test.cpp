/*
 * Checks that each tap on a three-page control moves one page towards the tapped half, stops at
 * the last page, and sends a value-changed event only when the page actually moves.
 */
#include "kit/ui/widgets/PageControl.h"

#include "WidgetTest.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, PageControlStepsTowardsTheTappedSide) {
    auto pc = place<PageControl>({0, 500, 200, 30});
    pc->setNumberOfPages(3);
    int changes = countEvents(*pc, ControlEvent::ValueChanged);
    tap({150, 515});
    tap({150, 515});
    tap({150, 515});  // already on the last page
    EXPECT_EQ(pc->currentPage(), 2);
    tap({20, 515});
    EXPECT_EQ(pc->currentPage(), 1);
    EXPECT_EQ(*counters[changes], 3);
}

}  // namespace
}  // namespace kit
