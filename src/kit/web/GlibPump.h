#pragma once
#include <glib.h>

#include <vector>

#include "kit/core/RunLoop.h"

namespace kit::web {

// Runs GLib's default main context on the kit's main run loop, as one of its sources. The main
// thread owns the context and does its whole cycle, as g_main_context_iterate would: right before
// the loop sleeps it prepares the context and asks what to watch, so the sleep (its own, or the
// network's, when requests are in flight and the descriptors are lent to it) is bounded by
// GLib's timeout for every source added until then, by a task, a tap or a dispatch alike; at the
// next turn it checks what became ready and dispatches it. No other thread is involved and
// nothing spins: with nothing to do the loop sleeps on the descriptors.
class GlibPump final : public RunLoopSource {
public:
    static GlibPump& shared();
    // Main thread. Starts pumping (once); later calls do nothing.
    void start();
    // Any thread: ends the loop's sleep in this source (the run loop calls it when another thread
    // schedules work). Work handed to GTK or WebKit needs no wake: it is prepared before the sleep.
    void wake() override;

    bool active() const override;
    void wait(double seconds, std::vector<pollfd>& extra) override;
    int drive() override;
    bool lendsDescriptors() const override { return true; }
    void lend(std::vector<pollfd>& fds, double& maxWait) override;

private:
    GlibPump() = default;
    void prepare();
    double longestWait() const;

    GMainContext* m_context = nullptr;
    std::vector<GPollFD> m_fds;
    int m_timeout = -1;  // milliseconds, as GLib gives it; negative: none
    int m_priority = 0;
    bool m_dispatching = false;
    bool m_prepared = false;  // prepared and queried since the last check
};

}  // namespace kit::web
