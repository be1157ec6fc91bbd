// The placement of a pair's threads (bench/Placement.h): the calling thread on one processor and
// every other thread of the process, those already running and those they start later, on the
// placement's other; unplace() gives each back the processors the process started with.
#include "Placement.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

pid_t ownTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// A thread that tells its id, then waits until told to end.
class Waiter {
public:
    Waiter() : m_thread([this] { run(); }) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_tid != 0; });
    }
    ~Waiter() {
        {
            std::lock_guard lock(m_mutex);
            m_end = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    pid_t tid() const { return m_tid; }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        m_tid = ownTid();
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_end; });
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    pid_t m_tid = 0;
    bool m_end = false;
    std::thread m_thread;
};

TEST(PlacementTest, PutsTheCallerAndEveryOtherThreadWhereItSaysThenBack) {
    const std::vector<int> start = bench::allowedCpus();
    ASSERT_FALSE(start.empty());
    const auto one = bench::placementNamed("one_core");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->benchCpu, one->otherCpu);
    EXPECT_FALSE(bench::placementNamed("three_cores"));
    const auto two = bench::placementNamed("two_cores");
    if (start.size() < 2) {
        EXPECT_FALSE(two);
        GTEST_SKIP() << "the process may use one processor: no two_cores placement";
    }
    ASSERT_TRUE(two);
    ASSERT_NE(two->benchCpu, two->otherCpu);

    Waiter before;  // running before the placement
    ASSERT_TRUE(bench::place(*two));
    Waiter after;  // started by the placed caller: on the caller's processor until the next turn
    EXPECT_EQ(bench::cpusOfThread(0), std::vector<int>{two->benchCpu});
    EXPECT_EQ(bench::cpusOfThread(before.tid()), std::vector<int>{two->otherCpu});
    EXPECT_EQ(bench::cpusOfThread(after.tid()), std::vector<int>{two->benchCpu});

    // Placed again (each turn does): the thread started since joins the others.
    ASSERT_TRUE(bench::place(*two));
    EXPECT_EQ(bench::cpusOfThread(after.tid()), std::vector<int>{two->otherCpu});
    EXPECT_EQ(bench::cpusOfThread(0), std::vector<int>{two->benchCpu});

    ASSERT_TRUE(bench::place(*one));
    for (pid_t tid : {pid_t(0), before.tid(), after.tid()})
        EXPECT_EQ(bench::cpusOfThread(tid), std::vector<int>{one->benchCpu}) << tid;

    bench::unplace();
    for (pid_t tid : {pid_t(0), before.tid(), after.tid()}) EXPECT_EQ(bench::cpusOfThread(tid), start) << tid;
}

}  // namespace
