/*
 * Checks that the activity indicator stays hidden while stopped, steps forward while animating,
 * and stops stepping and hides again on stopAnimating. It also checks that an unknown style name
 * is refused.
 */
#include "kit/ui/widgets/ActivityIndicatorView.h"

#include "WidgetTest.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, ActivityIndicatorTurnsOnTheClock) {
    auto spinner = place<ActivityIndicatorView>({0, 0, 20, 20});
    EXPECT_TRUE(spinner->isHidden()) << "hidden while stopped";
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    int before = spinner->step();
    advance(0.25);
    // A quarter second of animation moves the step on by three, wrapping at 12; after the stop the
    // step stays where it was.
    EXPECT_EQ(spinner->step(), (before + 3) % 12);
    spinner->stopAnimating();
    advance(1);
    EXPECT_EQ(spinner->step(), (before + 3) % 12);
    EXPECT_TRUE(spinner->isHidden());
}

TEST_F(WidgetTest, UnknownSpinnerStyleIsRefused) {
    ActivityIndicatorView spinner;
    EXPECT_FALSE(spinner.setProperty("style", "huge"));
}

}  // namespace
}  // namespace kit
