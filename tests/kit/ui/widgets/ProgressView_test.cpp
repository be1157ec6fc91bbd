/*
 * Checks that setProgress clamps its input to 0...1: 0.4 stays, -1 becomes 0 and 7 becomes 1.
 */
#include "kit/ui/widgets/ProgressView.h"

#include "WidgetTest.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, ProgressViewClampsItsValue) {
    auto p = place<ProgressView>({0, 0, 100, 4});
    for (auto [in, out] : {std::pair{0.4, 0.4}, {-1.0, 0.0}, {7.0, 1.0}}) {
        p->setProgress(in);
        EXPECT_EQ(p->progress(), out);
    }
}

}  // namespace
}  // namespace kit
