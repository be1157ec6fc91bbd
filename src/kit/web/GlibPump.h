#pragma once
#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kit::web {

// Runs GLib's default main context from the kit's main run loop. The main thread owns the
// context: it prepares and queries it, and checks and dispatches its sources; a helper thread
// only waits in poll() on the context's file descriptors (with GLib's timeout) and, when one is
// ready or the timeout passes, posts one turn to the run loop. Nothing spins: with nothing to do
// the helper sleeps in poll().
class GlibPump {
public:
    static GlibPump& shared();
    // Main thread. Starts pumping (once); later calls do nothing.
    void start();
    // Main thread: call after handing GTK or WebKit work from outside a dispatch, so that sources
    // it added are polled for.
    void wake();
    // Stops the helper thread (at exit).
    void stop();

private:
    GlibPump() = default;
    void arm();
    void turn();
    void pollLoop();

    GMainContext* m_context = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<GPollFD> m_fds;
    int m_timeout = -1;
    int m_priority = 0;
    bool m_armed = false;
    bool m_stop = false;
    int m_stopFd = -1;
};

}  // namespace kit::web
