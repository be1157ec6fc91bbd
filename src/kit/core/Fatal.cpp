#include "kit/core/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kit {

namespace {
std::mutex g_mutex;
FatalHandler g_handler;
}  // namespace

void fatal(const std::string& message) {
    FatalHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    if (handler) handler(message);
    std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(134);
}

FatalHandler setFatalHandler(FatalHandler handler) {
    std::lock_guard lock(g_mutex);
    auto old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}

void throwOnFatal() {
    setFatalHandler([](const std::string& message) { throw FatalError(message); });
}

}  // namespace kit
