#pragma once
#include <glib.h>

#include <vector>

#include "kit/core/RunLoop.h"

namespace kit::web {

// Runs GLib's default main context on the kit's main run loop, as one of its sources. The main
// thread owns the context and does its whole cycle: at each turn of the loop it checks what became
// ready, dispatches it and prepares again; when the loop sleeps, the context's descriptors are
// watched in that same sleep (in the network's, when requests are in flight, or its own), bounded
// by GLib's timeout. No other thread is involved and nothing spins: with nothing to do the loop
// sleeps on the descriptors.
class GlibPump final : public RunLoopSource {
public:
    static GlibPump& shared();
    // Main thread. Starts pumping (once); later calls do nothing.
    void start();
    // Main thread: call after handing GTK or WebKit work from outside a dispatch, so that a sleep
    // about to begin on the descriptors of before ends and the sources it added are prepared.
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
};

}  // namespace kit::web
