#include "kit/core/RunLoop.h"

#include <algorithm>
#include <chrono>

namespace kit {

namespace detail {
void claimMainThreadIfUnclaimed();
}

RunLoop::RunLoop() : m_clock(std::make_shared<SystemClock>()) {
    detail::claimMainThreadIfUnclaimed();
}

RunLoop& RunLoop::main() {
    static auto* loop = new RunLoop();  // lives for the whole process
    return *loop;
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

RunLoop::TaskId RunLoop::schedule(Date when, Task task) {
    TaskId id;
    const bool fromOtherThread = !kit::isMainThread();
    {
        std::lock_guard lock(m_mutex);
        id = m_nextSeq++;
        // While the manual clock moves through a step, work that another thread hands back
        // (its "now" being wherever the clock happened to be) runs at the step's end, as it does
        // when that thread is slower than the step.
        if (fromOtherThread && m_advancingTo && when < *m_advancingTo) when = *m_advancingTo;
        Key key{when, id};
        m_tasks.emplace(key, std::move(task));
        m_index.emplace(id, key);
        // The main thread schedules only between its own waits, and looks at the queue again
        // before the next one.
        if (m_sleepingIn)
            m_sleepingIn->wake();
        else if (fromOtherThread && m_wake)
            m_wake();
    }
    m_cv.notify_all();
    return id;
}

void RunLoop::setWakeHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_wake = std::move(handler);
}

RunLoop::TaskId RunLoop::post(Task task) {
    // "As soon as possible": due at the current time, after everything already due.
    return schedule(now(), std::move(task));
}

void RunLoop::cancel(TaskId id) {
    std::lock_guard lock(m_mutex);
    auto it = m_index.find(id);
    if (it == m_index.end()) return;
    m_tasks.erase(it->second);
    m_index.erase(it);
}

bool RunLoop::popDue(Date now, Task& out) {
    std::lock_guard lock(m_mutex);
    if (m_tasks.empty()) return false;
    auto it = m_tasks.begin();
    if (it->first.when > now) return false;
    out = std::move(it->second);
    m_index.erase(it->first.seq);
    m_tasks.erase(it);
    return true;
}

void RunLoop::addSource(RunLoopSource* source) {
    KIT_ASSERT_MAIN_THREAD();
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end()) m_sources.push_back(source);
}

void RunLoop::removeSource(RunLoopSource* source) {
    KIT_ASSERT_MAIN_THREAD();
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

RunLoopSource* RunLoop::activeSource() const {
    // The loop sleeps in one source at a time: one that cannot lend its descriptors, so that the
    // others' are watched in its sleep; a second such source is still driven at every turn.
    RunLoopSource* lender = nullptr;
    for (auto* s : m_sources) {
        if (!s->active()) continue;
        if (!s->lendsDescriptors()) return s;
        if (!lender) lender = s;
    }
    return lender;
}

bool RunLoop::sourcesActive() const {
    KIT_ASSERT_MAIN_THREAD();
    return activeSource() != nullptr;
}

int RunLoop::driveSources() {
    int ran = 0;
    // By index, with no copy at every turn: a completion may add or remove a source.
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]->active()) ran += m_sources[i]->drive();
    return ran;
}

void RunLoop::sleepInSource(RunLoopSource& source, double wait, int extraFd) {
    std::vector<pollfd> extra;
    if (extraFd >= 0) extra.push_back({extraFd, POLLIN, 0});
    for (auto* s : m_sources)
        if (s != &source && s->lendsDescriptors() && s->active()) s->lend(extra, wait);
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || (!m_tasks.empty() && m_tasks.begin()->first.when <= m_clock->now())) return;
        if (!m_tasks.empty()) wait = std::min(wait, m_tasks.begin()->first.when - m_clock->now());
        if (wait <= 0) return;
        // From here a task scheduled by another thread wakes the source instead of the condition.
        m_sleepingIn = &source;
    }
    source.wait(wait, extra);
    std::lock_guard lock(m_mutex);
    m_sleepingIn = nullptr;
}

void RunLoop::waitForSources(double maxWait, int extraFd) {
    KIT_ASSERT_MAIN_THREAD();
    if (auto* source = activeSource()) sleepInSource(*source, maxWait, extraFd);
}

int RunLoop::runDue() {
    KIT_ASSERT_MAIN_THREAD();
    int ran = driveSources();
    Task task;
    // Work posted while running (for "now") runs in this same pass; bound it to avoid livelock.
    while (ran < 100000 && popDue(now(), task)) {
        task();
        task = nullptr;
        ++ran;
    }
    if (ran && m_afterTurn) m_afterTurn();
    return ran;
}

int RunLoop::runOnce(double maxWait) {
    KIT_ASSERT_MAIN_THREAD();
    if (auto* source = usesManualClock() ? nullptr : activeSource()) {
        sleepInSource(*source, maxWait, -1);
    } else if (!usesManualClock()) {
        std::unique_lock lock(m_mutex);
        double wait = maxWait;
        if (!m_tasks.empty()) {
            double due = m_tasks.begin()->first.when - m_clock->now();
            if (due < wait) wait = due;
        }
        if (wait > 0) {
            m_cv.wait_for(lock, std::chrono::duration<double>(wait), [&] {
                return m_stop || (!m_tasks.empty() && m_tasks.begin()->first.when <= m_clock->now());
            });
        }
    }
    return runDue();
}

void RunLoop::advance(double seconds) {
    KIT_ASSERT_MAIN_THREAD();
    if (!usesManualClock()) {
        auto end = now() + seconds;
        while (now() < end && !m_stop) runOnce(end - now());
        return;
    }
    auto* manual = static_cast<ManualClock*>(m_clock.get());
    Date end = manual->now() + seconds;
    {
        std::lock_guard lock(m_mutex);
        m_advancingTo = end;
    }
    struct EndOfAdvance {
        RunLoop& loop;
        ~EndOfAdvance() {
            std::lock_guard lock(loop.m_mutex);
            loop.m_advancingTo.reset();
        }
    } endOfAdvance{*this};
    runDue();
    for (;;) {
        Date next;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) break;
            next = m_tasks.begin()->first.when;
        }
        if (next > end) break;
        if (next > manual->now()) moveManualClock(*manual, next);
        runDue();
    }
    moveManualClock(*manual, end);
    runDue();
}

void RunLoop::moveManualClock(ManualClock& clock, Date to) {
    clock.set(to);
    std::vector<std::function<void(Date)>> observers;
    {
        std::lock_guard lock(m_mutex);
        observers = m_clockObservers;
    }
    for (auto& observer : observers) observer(to);
}

void RunLoop::addClockObserver(std::function<void(Date)> observer) {
    KIT_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_mutex);
    m_clockObservers.push_back(std::move(observer));
}

void RunLoop::run() {
    KIT_ASSERT_MAIN_THREAD();
    m_stop = false;
    while (!m_stop) runOnce(1.0);
}

void RunLoop::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_sleepingIn) m_sleepingIn->wake();
    }
    m_cv.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeout) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        // Sockets in flight wake the wait as soon as they are ready; the bound is for conditions
        // that other threads change without scheduling anything.
        if (auto* source = activeSource()) {
            sleepInSource(*source, 0.005, -1);
        } else {
            std::unique_lock lock(m_mutex);
            bool due = !m_tasks.empty() && m_tasks.begin()->first.when <= m_clock->now();
            if (!due) m_cv.wait_for(lock, std::chrono::milliseconds(5));
        }
        runDue();
    }
    return true;
}

double RunLoop::timeUntilNextTask() const {
    std::lock_guard lock(m_mutex);
    if (m_tasks.empty()) return -1;
    double d = m_tasks.begin()->first.when - m_clock->now();
    return d < 0 ? 0 : d;
}

bool RunLoop::hasPendingTasks() const {
    std::lock_guard lock(m_mutex);
    return !m_tasks.empty();
}

void RunLoop::reset() {
    std::map<Key, Task> old;
    {
        std::lock_guard lock(m_mutex);
        old.swap(m_tasks);
        m_index.clear();
        m_stop = false;
    }
    // Destroy the tasks (and whatever they hold) outside the lock.
    old.clear();
}

// ---- Timer ----

Timer::Timer(double interval, bool repeats, Block block)
    : m_interval(interval > 0 ? interval : 0.0001), m_repeats(repeats), m_block(std::move(block)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Block block) {
    return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(block)));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block) {
    auto t = make(interval, repeats, std::move(block));
    t->schedule();
    return t;
}

void Timer::schedule() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_valid || m_scheduled) return;
    m_scheduled = true;
    m_selfWhileScheduled = shared_from_this();
    m_fireDate = RunLoop::main().now() + m_interval;
    arm();
}

void Timer::arm() {
    auto& loop = RunLoop::main();
    if (m_task) loop.cancel(m_task);
    std::weak_ptr<Timer> weak = weak_from_this();
    m_task = loop.schedule(m_fireDate, [weak] {
        if (auto self = weak.lock()) self->onDue();
    });
}

void Timer::onDue() {
    m_task = 0;
    if (!m_valid) return;
    auto keep = shared_from_this();
    if (m_repeats) {
        // Next firing on the interval grid, skipping missed firings like the platform.
        Date now = RunLoop::main().now();
        Date next = m_fireDate + m_interval;
        if (next <= now) next = now + m_interval;
        m_fireDate = next;
        arm();
    }
    if (m_block) {
        auto block = m_block;  // the block may invalidate the timer
        block(*this);
    }
    if (!m_repeats) invalidate();
}

void Timer::setFireDate(Date date) {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_valid) return;
    m_fireDate = date;
    if (m_scheduled) arm();
}

void Timer::fire() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_valid) return;
    auto keep = shared_from_this();
    if (m_block) {
        auto block = m_block;
        block(*this);
    }
    if (!m_repeats) invalidate();
}

void Timer::invalidate() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_valid) return;
    m_valid = false;
    if (m_task) RunLoop::main().cancel(m_task);
    m_task = 0;
    m_block = nullptr;  // releases whatever the block captured
    m_selfWhileScheduled.reset();
}

}  // namespace kit
