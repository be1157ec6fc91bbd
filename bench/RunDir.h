#pragma once
// Folders of the benchmark run's own under the temporary folder, removed with all they hold when
// the process ends: after the run, after --help, after an early exit, and when it is stopped by
// SIGTERM or SIGINT alike.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

namespace detail {
struct RunDirs {
    std::mutex mutex;
    std::vector<std::filesystem::path> dirs;
};
inline RunDirs& runDirs() {
    static RunDirs* dirs = new RunDirs;  // never destroyed: the exit handler still needs it
    return *dirs;
}

// The same folders' paths for the signal handler, which may neither lock nor allocate: written
// before the count that makes them visible.
struct StopSignalDirs {
    static constexpr int kMax = 32;
    char paths[kMax][PATH_MAX] = {};
    std::atomic<int> count{0};
};
inline StopSignalDirs& stopSignalDirs() {
    static StopSignalDirs* dirs = new StopSignalDirs;
    return *dirs;
}

// Removes `name` under the folder open as `parent` with all it holds, by system calls alone (safe in
// a signal handler); symbolic links are removed, never followed. Folders deeper than 32 levels stay.
inline void removeTreeAt(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > 32) return;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && fchmodat(parent, name, 0700, 0) == 0)  // a folder made unreadable
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    alignas(8) char buf[2048];
    for (long n; (n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;) {
        for (long at = 0; at < n;) {
            struct Entry {
                ino64_t ino;
                off64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* e = reinterpret_cast<const Entry*>(buf + at);
            at += e->reclen;
            if (std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0) removeTreeAt(fd, e->name, depth + 1);
        }
    }
    close(fd);
    unlinkat(parent, name, AT_REMOVEDIR);
}

inline void removeOnStopSignal(int sig) {
    const int saved = errno;
    auto& d = stopSignalDirs();
    const int n = d.count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) removeTreeAt(AT_FDCWD, d.paths[i], 0);
    errno = saved;
    // Then the signal's own ending, as without the handler (the parent sees it killed by it).
    signal(sig, SIG_DFL);
    raise(sig);
}

// The handler for SIGTERM and SIGINT, unless the process already handles or ignores them.
inline void removeOnStopSignals() {
    for (int sig : {SIGTERM, SIGINT}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = removeOnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

inline void removeRunDirs() {
    auto& r = runDirs();
    std::lock_guard lock(r.mutex);
    stopSignalDirs().count.store(0, std::memory_order_release);
    for (const auto& d : r.dirs) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    }
    r.dirs.clear();
}
}  // namespace detail

// A new folder NAME-XXXXXX under the temporary folder, made now by mkdtemp (a name no one could
// have taken or planted beforehand, readable by this user alone), and removed when the process
// exits. Ends the process when no folder can be made.
inline std::filesystem::path makeRunDir(const std::string& name) {
    static const bool registered = [] {
        std::atexit(detail::removeRunDirs);
        detail::removeOnStopSignals();
        return true;
    }();
    (void)registered;
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        std::perror(("cannot make a folder like " + pattern).c_str());
        std::exit(1);
    }
    std::filesystem::path dir = pattern;
    auto& r = detail::runDirs();
    std::lock_guard lock(r.mutex);
    r.dirs.push_back(dir);
    auto& stop = detail::stopSignalDirs();
    const int n = stop.count.load(std::memory_order_relaxed);
    if (n < detail::StopSignalDirs::kMax && pattern.size() < PATH_MAX) {
        std::memcpy(stop.paths[n], pattern.c_str(), pattern.size() + 1);
        stop.count.store(n + 1, std::memory_order_release);
    }
    return dir;
}

// Runs the benchmarks the command line asks for, then removes the run's folders.
inline int runThenRemove(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    detail::removeRunDirs();
    return 0;
}

// The same, with `dir` (made by makeRunDir) removed too.
inline int runThenRemove(int argc, char** argv, const std::filesystem::path& dir) {
    (void)dir;  // registered when it was made
    return runThenRemove(argc, argv);
}

}  // namespace bench
