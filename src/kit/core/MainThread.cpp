#include "kit/core/MainThread.h"

#include <fmt/format.h>

#include <atomic>

#include "kit/core/Fatal.h"

namespace kit {

namespace {

std::atomic<std::thread::id> g_mainThread{};

}  // namespace

bool isMainThread() {
    return g_mainThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void adoptMainThread() {
    g_mainThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

namespace detail {

// The run loop's first maker becomes the main thread when none was adopted before.
void claimMainThreadIfUnclaimed() {
    std::thread::id none{};
    g_mainThread.compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_relaxed);
}

}  // namespace detail

void mainThreadCheckFailed(const char* function, const char* file, int line) {
    const char* name = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/') name = p + 1;
    fatal(fmt::format("{} must be called on the main thread ({}:{})", function, name, line));
}

}  // namespace kit
