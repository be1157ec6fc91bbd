#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/core/ProcessState.h"
#include "kit/core/WeakSelf.h"

namespace {

struct Base : std::enable_shared_from_this<Base> {
    virtual ~Base() = default;
};
struct Other {
    virtual ~Other() = default;
    int other = 0;
};
// A second base before the shared one: the typed pointer must still point at the whole object.
struct Screen : Other, Base {
    int value = 7;
    std::weak_ptr<Screen> weak() { return kit::weakSelf(this); }
};

TEST(WeakSelfTest, TypedReferenceFollowsTheOwnerAndNeverKeepsItAlive) {
    auto screen = std::make_shared<Screen>();
    auto weak = screen->weak();
    ASSERT_EQ(weak.lock().get(), screen.get());
    EXPECT_EQ(weak.lock()->value, 7);
    EXPECT_EQ(screen.use_count(), 1);
    screen.reset();
    EXPECT_TRUE(weak.expired());

    Screen unowned;  // not made through a shared pointer: nothing to refer to
    EXPECT_TRUE(unowned.weak().expired());
}

TEST(ProcessStateTest, ResetsRunNewestFirstAndAResetMayRegisterAnother) {
    // The registry lives for the process: the resets hold their own state, not this test's.
    auto order = std::make_shared<std::vector<std::string>>();
    kit::registerProcessReset([order] { order->push_back("lower"); });
    kit::registerProcessReset([order] {
        order->push_back("upper");
        if (order->size() == 1) kit::registerProcessReset([] {});  // made during a reset
    });
    kit::resetProcessState();
    EXPECT_EQ(*order, (std::vector<std::string>{"upper", "lower"}));
}

}  // namespace
