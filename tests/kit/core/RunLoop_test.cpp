#include "kit/core/RunLoop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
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

// On the manual clock, when work another thread posts back runs must not depend on how fast that
// thread is: posted while advance() moves the clock through a step, it runs at the step's end, as
// it does when the thread posts after advance() has returned. What the main thread posts runs at
// the time it was posted.
TEST_F(RunLoopTest, WorkPostedFromAnotherThreadWhileTheManualClockMovesRunsAtTheStepsEnd) {
    auto& loop = kit::RunLoop::main();
    struct Row {
        const char* name;
        bool fromAnotherThread;
        bool postedBeforeAdvanceReturns;
        double expectedAt;  // seconds after the start
    };
    const Row rows[] = {
        {"from the main thread", false, true, 0.010},
        {"from another thread, while the clock moves", true, true, 0.033},
        {"from another thread, after advance() returned", true, false, 0.033},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double start = clock->now();
        double ranAt = -1;
        std::thread late;
        auto work = [&] { loop.post([&] { ranAt = clock->now() - start; }); };
        // A timer in the middle of the step starts the work.
        loop.schedule(start + 0.010, [&] {
            if (!row.fromAnotherThread)
                work();
            else if (row.postedBeforeAdvanceReturns)
                std::thread(work).join();  // a thread fast enough to post before the step ends
            else
                late = std::thread(work);
        });
        loop.advance(0.033);
        if (late.joinable()) late.join();
        ASSERT_TRUE(loop.runUntil([&] { return ranAt >= 0; }));
        EXPECT_NEAR(ranAt, row.expectedAt, 1e-6);  // times near 2026 in seconds
    }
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

// Descriptors a source watches (a pipe here) are slept on by the loop's waits; work that another
// thread schedules during that sleep wakes it, and the source is driven at each turn while active.
class PipeSource final : public kit::RunLoopSource {
public:
    PipeSource() { EXPECT_EQ(pipe2(m_fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~PipeSource() override {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    bool active() const override { return inFlight; }
    void wait(double seconds, std::vector<pollfd>& extra) override {
        {
            std::lock_guard l(m);
            sleeping = true;
        }
        cv.notify_all();
        std::vector<pollfd> fds{{m_fds[0], POLLIN, 0}};
        fds.insert(fds.end(), extra.begin(), extra.end());
        poll(fds.data(), fds.size(), static_cast<int>(seconds * 1000));
        std::lock_guard l(m);
        sleeping = false;
    }
    bool lendsDescriptors() const override { return lends; }
    void lend(std::vector<pollfd>& fds, double& maxWait) override {
        fds.push_back({m_fds[0], POLLIN, 0});
        maxWait = std::min(maxWait, longestWait);
    }
    // Another thread's signal on the source's own descriptor.
    void signal() { EXPECT_EQ(write(m_fds[1], "s", 1), 1); }
    void wake() override { signal(); }
    int drive() override {
        char buf[64];
        while (read(m_fds[0], buf, sizeof buf) > 0) {
        }
        ++drives;
        return 0;
    }
    void waitUntilSleeping() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return sleeping; });
    }

    bool inFlight = true;
    bool lends = false;
    double longestWait = 3600;
    int drives = 0;
    std::mutex m;
    std::condition_variable cv;
    bool sleeping = false;

private:
    int m_fds[2] = {-1, -1};
};

TEST_F(RunLoopTest, ASleepInASourceEndsForWorkFromAnotherThread) {
    auto& loop = kit::RunLoop::main();
    loop.setClock(std::make_shared<kit::SystemClock>());
    PipeSource source;
    loop.addSource(&source);
    EXPECT_TRUE(loop.sourcesActive());
    bool ran = false;
    std::thread poster([&] {
        source.waitUntilSleeping();
        loop.post([&] { ran = true; });
    });
    while (!ran) loop.runOnce(3600);  // hangs if the post does not end the sleep
    poster.join();
    EXPECT_GE(source.drives, 1);

    // An idle source is neither slept on nor driven.
    source.inFlight = false;
    const int drives = source.drives;
    EXPECT_FALSE(loop.sourcesActive());
    loop.post([] {});
    loop.runOnce(0);
    EXPECT_EQ(source.drives, drives);
    loop.removeSource(&source);
    loop.setClock(clock);
}

// A source that lends its descriptors (the web engine's loop) is watched in the sleep of one that
// cannot (the network's), whichever was added first; its own time limit bounds that sleep; alone,
// it sleeps itself.
TEST_F(RunLoopTest, LentDescriptorsAreWatchedInAnotherSourcesSleep) {
    auto& loop = kit::RunLoop::main();
    loop.setClock(std::make_shared<kit::SystemClock>());
    PipeSource lender, sleeper;
    lender.lends = true;
    loop.addSource(&lender);
    loop.addSource(&sleeper);

    std::thread signaller([&] {
        sleeper.waitUntilSleeping();
        lender.signal();
    });
    while (lender.drives == 0) loop.runOnce(3600);  // hangs if the lent pipe is not watched
    signaller.join();
    EXPECT_FALSE(lender.sleeping);

    lender.longestWait = 0;  // work due now: the sleep must not wait for anything
    const int drives = lender.drives;
    loop.runOnce(3600);
    EXPECT_EQ(lender.drives, drives + 1);
    lender.longestWait = 3600;

    sleeper.inFlight = false;
    std::thread alone([&] {
        lender.waitUntilSleeping();
        lender.signal();
    });
    const int before = lender.drives;
    while (lender.drives == before) loop.runOnce(3600);
    alone.join();
    EXPECT_EQ(sleeper.drives, 2);  // not driven once idle

    loop.removeSource(&sleeper);
    loop.removeSource(&lender);
    loop.setClock(clock);
}

}  // namespace
