#include "kit/web/GlibPump.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "kit/core/MainThread.h"

namespace kit::web {

GlibPump& GlibPump::shared() {
    static auto* pump = new GlibPump();  // outlives static destruction, like the run loop
    return *pump;
}

void GlibPump::start() {
    KIT_ASSERT_MAIN_THREAD();
    if (m_context) return;
    m_context = g_main_context_default();
    g_main_context_acquire(m_context);
    RunLoop::main().addSource(this);
}

void GlibPump::wake() {
    if (m_context) g_main_context_wakeup(m_context);
}

// A dispatch that runs the loop inside it (a nested wait) does not see the context again until
// it returns: GLib does not check a context in the middle of its dispatch.
bool GlibPump::active() const {
    return m_context && !m_dispatching;
}

// What the context waits for now: the sources it holds at this moment, whenever and by whom they
// were added.
void GlibPump::prepare() {
    int priority = 0;
    const bool ready = g_main_context_prepare(m_context, &priority);
    int timeout = -1;
    m_fds.resize(std::max<std::size_t>(m_fds.size(), 8));
    int n = g_main_context_query(m_context, priority, &timeout, m_fds.data(), static_cast<int>(m_fds.size()));
    if (n > static_cast<int>(m_fds.size())) {
        m_fds.resize(static_cast<std::size_t>(n));
        n = g_main_context_query(m_context, priority, &timeout, m_fds.data(), n);
    }
    m_fds.resize(static_cast<std::size_t>(n));
    m_timeout = ready ? 0 : timeout;
    m_priority = priority;
    m_prepared = true;
}

double GlibPump::longestWait() const {
    return m_timeout < 0 ? 3600.0 : m_timeout / 1000.0;
}

// The loop calls this right before it sleeps, after the turn's tasks, so the context is prepared
// here: a source a task added (a timeout, a descriptor) bounds this very sleep.
void GlibPump::lend(std::vector<pollfd>& fds, double& maxWait) {
    prepare();
    for (const auto& f : m_fds) fds.push_back({f.fd, static_cast<short>(f.events), 0});
    maxWait = std::min(maxWait, longestWait());
}

void GlibPump::wait(double seconds, std::vector<pollfd>& extra) {
    std::vector<pollfd> fds;
    lend(fds, seconds);
    fds.insert(fds.end(), extra.begin(), extra.end());
    const int ms = static_cast<int>(std::ceil(std::clamp(seconds, 0.0, 3600.0) * 1000.0));
    while (poll(fds.data(), fds.size(), ms) < 0 && errno == EINTR) {
    }
    for (std::size_t i = 0; i < extra.size(); ++i) extra[i].revents = fds[m_fds.size() + i].revents;
}

// Checks what became ready (looked at now, whichever sleep saw it) and dispatches it. A turn that
// did not sleep since the last check prepares first, as a non-blocking iteration of the context.
int GlibPump::drive() {
    if (!active()) return 0;
    if (!m_prepared) prepare();
    if (!m_fds.empty() && g_poll(m_fds.data(), static_cast<guint>(m_fds.size()), 0) < 0)
        for (auto& f : m_fds) f.revents = 0;
    int ran = 0;
    const bool ready = g_main_context_check(m_context, m_priority, m_fds.data(), static_cast<int>(m_fds.size()));
    m_prepared = false;
    if (ready) {
        m_dispatching = true;
        g_main_context_dispatch(m_context);
        m_dispatching = false;
        ran = 1;
    }
    return ran;
}

}  // namespace kit::web
