/*
 * Runs work items on the main run loop or on worker threads, and counts process-wide the non-main
 * items queued or running. On the main queue, async posts to RunLoop. On other queues, it starts
 * the workers on first use and appends to a deque that workerLoop drains under m_mutex. The main
 * run loop times all delayed work, and sync and waitUntilIdle block on condition variables that
 * the workers signal.
 */
#include "kit/core/Dispatch.h"

#include <algorithm>
#include <atomic>

#include "kit/core/RunLoop.h"

namespace kit {

namespace {
std::atomic<int> g_inFlight{0};
}

DispatchQueue::BackgroundWork::BackgroundWork() {
    g_inFlight.fetch_add(1);
}

DispatchQueue::BackgroundWork::~BackgroundWork() {
    g_inFlight.fetch_sub(1);
}

int DispatchQueue::backgroundWorkInFlight() {
    return g_inFlight.load();
}

DispatchQueue::DispatchQueue(Kind kind, std::string label, int threads)
    : m_kind(kind), m_label(std::move(label)), m_threads(threads) {}

DispatchQueue::DispatchQueue(std::string label) : DispatchQueue(Kind::Serial, std::move(label), 1) {}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    for (auto& t : m_workers)
        if (t.joinable()) t.join();
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue q(Kind::Main, "com.apple.main-thread", 0);
    return q;
}

DispatchQueue& DispatchQueue::global(QoS qos) {
    // One shared pool serves every quality of service; the label keeps the name.
    static DispatchQueue* pool = [] {
        // Between 2 and 8 workers: 16 cores give 8, and a hardware_concurrency of 0 gives 2.
        int n = static_cast<int>(std::max(2u, std::min(8u, std::thread::hardware_concurrency())));
        return new DispatchQueue(Kind::Concurrent, "global", n);  // never destroyed: workers outlive statics
    }();
    (void)qos;
    return *pool;
}

void DispatchQueue::startWorkers() {
    // m_mutex held
    while (static_cast<int>(m_workers.size()) < m_threads) m_workers.emplace_back([this] { workerLoop(); });
}

void DispatchQueue::workerLoop() {
    for (;;) {
        Work work;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            // Workers leave only when the queue is empty, so items queued before destruction still
            // run.
            if (m_queue.empty()) return;  // stopping
            work = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_running;
        }
        work();
        // The item and its captures are destroyed before the count drops, so a waiter sees nothing
        // of it left alive.
        work = nullptr;
        g_inFlight.fetch_sub(1);
        {
            std::lock_guard lock(m_mutex);
            --m_running;
            if (m_queue.empty() && m_running == 0) m_idleCv.notify_all();
        }
    }
}

void DispatchQueue::async(Work work) {
    if (m_kind == Kind::Main) {
        RunLoop::main().post(std::move(work));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        startWorkers();
        m_queue.push_back(std::move(work));
        g_inFlight.fetch_add(1);
    }
    m_cv.notify_one();
}

void DispatchQueue::asyncAfter(double seconds, Work work) {
    auto& loop = RunLoop::main();
    if (m_kind == Kind::Main) {
        loop.schedule(loop.now() + std::max(0.0, seconds), std::move(work));
        return;
    }
    // Other queues go through the main loop's timer, which then queues the work here; the lambda
    // holds this queue by pointer.
    loop.schedule(loop.now() + std::max(0.0, seconds), [this, w = std::move(work)]() mutable { async(std::move(w)); });
}

void DispatchQueue::sync(const Work& work) {
    if (m_kind == Kind::Main && RunLoop::main().isMainThread()) {
        work();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // Waits on a local flag set after the work returns, so the stack variables outlive the posted
    // lambda's use of them.
    cv.wait(lock, [&] { return done; });
}

void DispatchQueue::waitUntilIdle() {
    if (m_kind == Kind::Main) return;
    std::unique_lock lock(m_mutex);
    m_idleCv.wait(lock, [&] { return m_queue.empty() && m_running == 0; });
}

}  // namespace kit
