#include "kit/web/GlibPump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

#include "kit/core/MainThread.h"
#include "kit/core/RunLoop.h"

namespace kit::web {

GlibPump& GlibPump::shared() {
    static auto* pump = new GlibPump();  // outlives static destruction; stopped at exit
    return *pump;
}

void GlibPump::start() {
    KIT_ASSERT_MAIN_THREAD();
    if (m_context) return;
    m_context = g_main_context_default();
    g_main_context_acquire(m_context);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { pollLoop(); });
    std::atexit([] { GlibPump::shared().stop(); });
    arm();
}

void GlibPump::wake() {
    if (m_context) g_main_context_wakeup(m_context);
}

void GlibPump::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || !m_thread.joinable()) return;
        m_stop = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(m_stopFd, &one, sizeof one);
    m_cv.notify_all();
    m_thread.join();
}

// Main thread: what the context waits for now, handed to the polling thread.
void GlibPump::arm() {
    int priority = 0;
    bool ready = g_main_context_prepare(m_context, &priority);
    std::vector<GPollFD> fds(8);
    int timeout = -1;
    int n = g_main_context_query(m_context, priority, &timeout, fds.data(), static_cast<int>(fds.size()));
    if (n > static_cast<int>(fds.size())) {
        fds.resize(static_cast<size_t>(n));
        n = g_main_context_query(m_context, priority, &timeout, fds.data(), n);
    }
    fds.resize(static_cast<size_t>(n));
    {
        std::lock_guard lock(m_mutex);
        m_fds = std::move(fds);
        m_timeout = ready ? 0 : timeout;
        m_priority = priority;
        m_armed = true;
    }
    m_cv.notify_all();
}

// Main thread: dispatches what became ready, then waits again.
void GlibPump::turn() {
    std::vector<GPollFD> fds;
    int priority;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop) return;
        fds = m_fds;
        priority = m_priority;
    }
    if (g_main_context_check(m_context, priority, fds.data(), static_cast<int>(fds.size())))
        g_main_context_dispatch(m_context);
    arm();
}

void GlibPump::pollLoop() {
    for (;;) {
        std::vector<pollfd> pfds;
        int timeout;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || m_armed; });
            if (m_stop) return;
            for (auto& f : m_fds) pfds.push_back({f.fd, static_cast<short>(f.events), 0});
            timeout = m_timeout;
        }
        pfds.push_back({m_stopFd, POLLIN, 0});
        int r = poll(pfds.data(), pfds.size(), timeout);
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
            if (r < 0) continue;  // interrupted: poll again with the same set
            for (size_t i = 0; i < m_fds.size(); ++i) m_fds[i].revents = static_cast<gushort>(pfds[i].revents);
            m_armed = false;
        }
        RunLoop::main().post([this] { turn(); });
    }
}

}  // namespace kit::web
