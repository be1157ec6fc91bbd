#pragma once
// Folders of the benchmark run's own under the temporary folder, removed with all they hold when
// the process ends: after the run, after --help, and after an early exit alike.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
inline void removeRunDirs() {
    auto& r = runDirs();
    std::lock_guard lock(r.mutex);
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
