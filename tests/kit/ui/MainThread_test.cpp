// Main-thread-only calls made on another thread stop with a message naming the call.
#include "kit/core/MainThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "kit/core/Fatal.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/DisplayLink.h"
#include "kit/ui/View.h"

namespace kit::test {
namespace {

class MainThreadTest : public KitTest {
protected:
    // Runs `call` on a new thread and returns the fatal stop's message ("" when none).
    static std::string onWorker(const std::function<void()>& call) {
        // Stays empty if `call` returns normally; only FatalError is caught, so any other
        // exception escapes the worker's thread function.
        std::string message;
        // Capturing by reference is sound only because the worker is joined before `message` and
        // `call` go out of scope.
        std::thread worker([&] {
            try {
                call();
            } catch (const FatalError& e) {
                message = e.what();
            }
        });
        // Joining here makes the worker's write to `message` visible before it is returned.
        worker.join();
        return message;
    }
};

// With thread checks compiled out, these calls would run on the worker and change the view, so the
// test is skipped.
TEST_F(MainThreadTest, ViewLayerTimerAndDisplayLinkCallsOffTheMainThreadStop) {
#if !KIT_THREAD_CHECKS
    GTEST_SKIP() << "built without thread checks";
#endif
    auto view = View::create(Rect{0, 0, 10, 10});
    auto child = View::create(Rect{0, 0, 5, 5});
    auto timer = Timer::make(1, false, [](Timer&) {});
    auto link = DisplayLink::make([](DisplayLink&) {});
    struct Case {
        const char* function;
        std::function<void()> call;
    };
    // The name is the one the message must start with, which can differ from the called method:
    // addSubview is expected to report insertSubview.
    const Case cases[] = {
        {"setHidden", [&] { view->setHidden(true); }},
        {"insertSubview", [&] { view->addSubview(child); }},
        {"setNeedsDisplay", [&] { view->setNeedsDisplay(); }},
        {"markDirty", [&] { view->layer()->markDirty(); }},
        {"schedule", [&] { timer->schedule(); }},
        {"add", [&] { link->add(); }},
        {"runDue", [&] { RunLoop::main().runDue(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // Only the prefix up to the opening parenthesis is checked; whatever detail follows it is
        // not.
        EXPECT_THAT(onWorker(c.call),
                    ::testing::StartsWith(std::string(c.function) + " must be called on the main thread ("));
    }
    // Every call above stopped before acting, so the view still has no subview and is not hidden.
    EXPECT_TRUE(view->subviews().empty()) << "nothing changed";
    EXPECT_FALSE(view->isHidden());
    // On the main thread the same calls go through.
    view->setHidden(true);
    view->addSubview(child);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_TRUE(isMainThread());
    // The inner EXPECT runs on the worker, and an empty returned message (size 0) means no fatal
    // stop happened there.
    EXPECT_FALSE(onWorker([] { EXPECT_FALSE(isMainThread()); }).size());
}

}  // namespace
}  // namespace kit::test
