#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kit {

enum class QoS { UserInteractive, UserInitiated, Default, Utility, Background };

// Dispatch queues: the main queue (the main run loop), concurrent global queues (a shared
// thread pool) and serial queues (one worker each).
class DispatchQueue {
public:
    using Work = std::function<void()>;

    static DispatchQueue& main();
    static DispatchQueue& global(QoS qos = QoS::Default);
    // A serial queue with its own worker thread.
    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return m_label; }
    bool isMain() const { return m_kind == Kind::Main; }

    void async(Work work);
    // Runs `work` on this queue `seconds` after now, measured on the main run loop's clock
    // (so a manual clock in tests decides when it runs).
    void asyncAfter(double seconds, Work work);
    // Runs `work` on this queue and waits for it. On the main queue from the main thread it runs at once.
    void sync(const Work& work);
    // Blocks until every item queued so far has run (tests; not for the main queue).
    void waitUntilIdle();
    // Work items queued on or running in any queue other than the main one, process-wide.
    static int backgroundWorkInFlight();
    // Work done elsewhere (another process, an engine's own threads) that scripted runs on the
    // manual clock should wait for, like queued work: counted while a token lives.
    class BackgroundWork {
    public:
        BackgroundWork();
        ~BackgroundWork();
        BackgroundWork(const BackgroundWork&) = delete;
        BackgroundWork& operator=(const BackgroundWork&) = delete;
    };

private:
    enum class Kind { Main, Concurrent, Serial };
    DispatchQueue(Kind kind, std::string label, int threads);
    void startWorkers();
    void workerLoop();

    Kind m_kind;
    std::string m_label;
    int m_threads = 1;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idleCv;
    std::deque<Work> m_queue;
    int m_running = 0;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

}  // namespace kit
