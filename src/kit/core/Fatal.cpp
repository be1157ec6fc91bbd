/*
 * Ends the process with a message: any installed handler sees it first (a throwing one keeps the
 * process alive), then stdout is flushed and the line goes to stderr before an immediate exit.
 */
#include "kit/core/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kit/core/Console.h"

namespace kit {

namespace {
std::mutex g_mutex;
FatalHandler g_handler;
}  // namespace

namespace {

[[noreturn]] void endProcess(const std::string& line, const std::string& message, int status) {
    FatalHandler handler;
    {
        std::lock_guard lock(g_mutex);
        // Copied under the lock and called outside it, so a handler that throws or calls
        // setFatalHandler never holds or needs the mutex.
        handler = g_handler;
    }
    if (handler) handler(message);
    std::fflush(stdout);
    // The message may quote a file or a server: written as the console writes its lines.
    std::fprintf(stderr, "%s\n", consoleText(line).c_str());
    std::fflush(stderr);
    // _Exit runs no atexit handlers or static destructors, hence the explicit flushes above.
    std::_Exit(status);
}

}  // namespace

void fatal(const std::string& message) {
    endProcess("Fatal error: " + message, message, 134);
}

void stopForUnusableFile(const std::string& message) {
    endProcess(message, message, 1);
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
