#include "kit/core/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "kit/core/Dispatch.h"

namespace {

class RunLoopTest : public kit::test::KitTest {};

TEST_F(RunLoopTest, DelayedDispatchesRunInTimeThenPostingOrder) {
    std::vector<int> order;
    auto& main = kit::DispatchQueue::main();
    main.asyncAfter(0.5, [&] { order.push_back(3); });
    main.asyncAfter(0.1, [&] { order.push_back(1); });
    main.asyncAfter(0.1, [&] { order.push_back(2); });
    main.async([&] { order.push_back(0); });
    advance(0.09);
    EXPECT_EQ(order, (std::vector<int>{0}));
    advance(0.01);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    advance(1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(RunLoopTest, TimersRepeatUntilInvalidatedAndSeeTheirOwnTime) {
    std::vector<double> fired;
    double start = clock->now();
    auto t = kit::Timer::scheduled(20, true, [&](kit::Timer& timer) {
        fired.push_back(clock->now() - start);
        if (fired.size() == 3) timer.invalidate();
    });
    advance(100);
    EXPECT_EQ(fired, (std::vector<double>{20, 40, 60}));
    EXPECT_FALSE(t->isValid());
}

TEST_F(RunLoopTest, ScheduledTimerKeepsItsBlockAliveUntilInvalidated) {
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> weakTarget = target;
    std::weak_ptr<kit::Timer> weakTimer;
    {
        auto t = kit::Timer::scheduled(1, true, [target](kit::Timer&) {});
        weakTimer = t;
    }
    target.reset();
    EXPECT_FALSE(weakTarget.expired());
    advance(3);
    ASSERT_FALSE(weakTimer.expired());
    weakTimer.lock()->invalidate();
    EXPECT_TRUE(weakTarget.expired());
    EXPECT_TRUE(weakTimer.expired());
}

TEST_F(RunLoopTest, FireDateCanBeMovedAndOneShotTimersFireOnce) {
    int repeating = 0, once = 0;
    auto r = kit::Timer::scheduled(20, true, [&](kit::Timer& t) {
        ++repeating;
        t.setFireDate(kit::Timer::distantFuture());
    });
    auto o = kit::Timer::scheduled(5, false, [&](kit::Timer&) { ++once; });
    advance(19);
    r->setFireDate(clock->now() + 20);  // postponed before it fired
    advance(2);
    EXPECT_EQ(repeating, 0);
    advance(19);
    EXPECT_EQ(repeating, 1);
    advance(1000);
    EXPECT_EQ(repeating, 1);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(o->isValid());
    EXPECT_TRUE(r->isValid());
    r->invalidate();
}

TEST_F(RunLoopTest, GlobalAndSerialQueuesComeBackThroughMain) {
    kit::DispatchQueue serial("test.serial");
    std::vector<int> order;
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i)
        serial.async([&, i] {
            kit::DispatchQueue::main().async([&, i] {
                order.push_back(i);
                ++done;
            });
        });
    kit::DispatchQueue::global(kit::QoS::UserInitiated).async([&] {
        kit::DispatchQueue::main().async([&] { ++done; });
    });
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return done == 6; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// A host sleeping outside the loop (the window's event wait) is woken for work from other threads
// only: the main thread looks at the queue again before it sleeps.
TEST_F(RunLoopTest, WorkFromAnotherThreadWakesTheHost) {
    auto& loop = kit::RunLoop::main();
    std::atomic<int> wakes{0};
    loop.setWakeHandler([&] { ++wakes; });
    loop.post([] {});
    EXPECT_EQ(wakes, 0);
    int ran = 0;
    std::thread([&] { loop.post([&] { ++ran; }); }).join();
    EXPECT_EQ(wakes, 1);
    loop.setWakeHandler(nullptr);  // the host has gone
    std::thread([&] { loop.post([&] { ++ran; }); }).join();
    EXPECT_EQ(wakes, 1);
    loop.runDue();
    EXPECT_EQ(ran, 2);
}

}  // namespace
