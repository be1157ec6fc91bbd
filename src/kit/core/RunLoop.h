#pragma once
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "kit/core/Clock.h"
#include "kit/core/MainThread.h"

namespace kit {

// Work the main thread waits on besides the loop's own tasks: descriptors that another library
// watches for it (the network's sockets, the web engine's event loop). Every call but wake() comes
// on the main thread.
class RunLoopSource {
public:
    virtual ~RunLoopSource() = default;
    // Has work in flight, so the loop's waits must also watch it.
    virtual bool active() const = 0;
    // Right before the loop sleeps, after the turn's work: sleeps until one of its descriptors or
    // of `extra` is ready, wake() is called, or `seconds` pass (a wake() before ends it at once).
    virtual void wait(double seconds, std::vector<pollfd>& extra) = 0;
    // Any thread: ends a wait (or the next one).
    virtual void wake() = 0;
    // Does whatever is ready without blocking (completions run here, on the main thread); returns
    // how many completions ran.
    virtual int drive() = 0;
    // A source whose descriptors another source's sleep can watch for it: the loop then sleeps in
    // the other one while both are active, and this one only when it is alone.
    virtual bool lendsDescriptors() const { return false; }
    // Right before another source's sleep: adds the descriptors to watch for this source, and
    // shortens `maxWait` (seconds) to the longest this source may go without being driven.
    virtual void lend(std::vector<pollfd>& /*fds*/, double& /*maxWait*/) {}
};

// The main thread's run loop. Everything that touches views runs here: timers, delayed
// dispatches, input, drawing. It runs on a Clock: the system clock in the program, a manual
// clock in tests and scripted runs, where advance() fires due work in time order.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TaskId = std::uint64_t;

    static RunLoop& main();

    void setClock(std::shared_ptr<Clock> clock);
    Clock& clock() const { return *m_clock; }
    bool usesManualClock() const { return m_clock->isManual(); }
    Date now() const { return m_clock->now(); }

    // Thread-safe. Runs `task` on the main thread at `when` (seconds since epoch); tasks due at
    // the same time run in the order they were scheduled.
    TaskId schedule(Date when, Task task);
    // Thread-safe. Runs `task` on the next turn, after what is already due.
    TaskId post(Task task);
    // Thread-safe. A task that has not started yet will not run.
    void cancel(TaskId id);

    // Main thread. Runs every task that is due now, including tasks they post for "now".
    // Returns the number of tasks run.
    int runDue();
    // Main thread, system clock: waits up to `maxWait` seconds for work, then runs what is due.
    int runOnce(double maxWait);
    // Manual clock: moves time forward by `seconds`, running each task at its own time.
    // With the system clock it runs the loop for that long (real time).
    void advance(double seconds);
    // Runs until stop() is called.
    void run();
    void stop();
    // Pumps the loop until `done` is true or `realTimeout` seconds of real time pass (for work
    // that comes back from other threads). Returns done().
    bool runUntil(const std::function<bool()>& done, double realTimeout = 10.0);

    // Seconds until the next scheduled task, or a negative number when none is scheduled.
    double timeUntilNextTask() const;
    bool hasPendingTasks() const;
    bool isMainThread() const { return kit::isMainThread(); }
    // Claims the calling thread as the main thread (tests and hosts call this once).
    void adoptCurrentThread() { adoptMainThread(); }
    // Drops every pending task (tests, between cases).
    void reset();

    // Main thread, manual clock: called with the new time each time advance() moves the clock,
    // before the work due at that time runs (the null audio sink renders in step with it).
    void addClockObserver(std::function<void(Date)> observer);

    // Callbacks run at the end of each loop turn that ran something (drawing hooks in).
    void setAfterTurnHook(Task hook) { m_afterTurn = std::move(hook); }

    // Thread-safe. A host that sleeps somewhere other than in this loop (a window's event wait)
    // is woken by `handler` whenever another thread schedules work, so it needs no polling to
    // pick that work up. The handler runs on the scheduling thread under the loop's lock: it must
    // not call back into the loop. An empty handler removes it.
    void setWakeHandler(std::function<void()> handler);

    // Main thread. Adds a source the loop's waits also watch while it is active, and drives it at
    // each turn (the source outlives the loop's use of it).
    void addSource(RunLoopSource* source);
    void removeSource(RunLoopSource* source);
    // Main thread: whether a source has work in flight (a host that sleeps elsewhere then sleeps
    // in waitForSources instead).
    bool sourcesActive() const;
    // Main thread, for hosts: sleeps like runOnce until a task is due, another thread schedules
    // one, a source is ready, `extraFd` is readable (the host's own events) or `maxWait` passes.
    // Runs nothing.
    void waitForSources(double maxWait, int extraFd);

private:
    RunLoop();
    struct Key {
        Date when;
        TaskId seq;
        bool operator<(const Key& o) const { return when < o.when || (when == o.when && seq < o.seq); }
    };
    bool popDue(Date now, Task& out);
    RunLoopSource* activeSource() const;
    int driveSources();
    // Sleeps on the active source (already known) for at most `wait` seconds, woken by schedule(),
    // with the descriptors the other active sources lend watched too.
    void sleepInSource(RunLoopSource& source, double wait, int extraFd);

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<Key, Task> m_tasks;
    std::map<TaskId, Key> m_index;
    TaskId m_nextSeq = 1;
    // Manual clock: where the advance() under way ends. A task another thread schedules before it
    // is due no earlier than that, so that when it runs does not depend on that thread's speed.
    std::optional<Date> m_advancingTo;
    std::atomic<bool> m_stop{false};
    Task m_afterTurn;
    std::function<void()> m_wake;
    std::vector<std::function<void(Date)>> m_clockObservers;
    std::vector<RunLoopSource*> m_sources;  // main thread only
    RunLoopSource* m_sleepingIn = nullptr;  // guarded by m_mutex: the source the main thread sleeps in
    void moveManualClock(ManualClock& clock, Date to);
};

// A timer on the main run loop. A scheduled timer is kept alive by the run loop (and with it
// whatever its block captured) until it is invalidated or, for a one-shot timer, has fired.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;
    static constexpr Date distantFuture() { return 64092211200.0; }  // year 4001

    // Creates and schedules a timer that first fires `interval` seconds from now.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Block block);
    // Creates a timer without scheduling it (add it with schedule()).
    static std::shared_ptr<Timer> make(double interval, bool repeats, Block block);
    void schedule();

    void invalidate();
    bool isValid() const { return m_valid; }
    Date fireDate() const { return m_fireDate; }
    // Moves the next firing; the timer keeps its interval afterwards.
    void setFireDate(Date date);
    double timeInterval() const { return m_interval; }
    bool repeats() const { return m_repeats; }
    // Fires now without changing the schedule of a repeating timer.
    void fire();

    ~Timer();

private:
    Timer(double interval, bool repeats, Block block);
    void arm();
    void onDue();

    double m_interval;
    bool m_repeats;
    Block m_block;
    bool m_valid = true;
    bool m_scheduled = false;
    Date m_fireDate = 0;
    RunLoop::TaskId m_task = 0;
    std::shared_ptr<Timer> m_selfWhileScheduled;
};

}  // namespace kit
