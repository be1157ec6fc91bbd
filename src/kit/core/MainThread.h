#pragma once
// The main thread: the one that runs the run loop and alone touches views, layers, windows,
// screens, timers and display links.
//
// KIT_ASSERT_MAIN_THREAD() guards code with that contract. Called on another thread it is a fatal
// stop (kit::fatal) naming the function, file and line, so a data race shows up at its cause
// instead of as a corrupt view tree later. The check is a comparison of thread ids. It is compiled
// in when KIT_THREAD_CHECKS is 1: the build's UMBRA_THREAD_CHECKS option, on by default in every
// build type; configured off, the macro compiles to nothing.
#include <thread>

namespace kit {

// The calling thread is the main thread. Until a thread is adopted, the thread that first made
// the run loop counts as the main thread.
bool isMainThread();
// Claims the calling thread as the main thread (hosts and test fixtures call this once).
void adoptMainThread();

[[noreturn]] void mainThreadCheckFailed(const char* function, const char* file, int line);

}  // namespace kit

#if defined(KIT_THREAD_CHECKS) && KIT_THREAD_CHECKS
#define KIT_ASSERT_MAIN_THREAD()                                                                \
    do {                                                                                        \
        if (!::kit::isMainThread()) ::kit::mainThreadCheckFailed(__func__, __FILE__, __LINE__); \
    } while (0)
#else
#define KIT_ASSERT_MAIN_THREAD() \
    do {                         \
    } while (0)
#endif
