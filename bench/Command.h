#pragma once
// Running a standard tool from a benchmark, the way the peer rows time them: the whole command,
// started with posix_spawn, its errors dropped.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Runs `args` (the program found on PATH) to its end, its standard output written to `stdoutPath`
// and its errors to `stderrPath` (each made or emptied first); true when it exited with 0.
inline bool runCommand(const std::vector<std::string>& args, const char* stdoutPath = "/dev/null",
                       const char* stderrPath = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The wall time of runCommand(args) in seconds; nothing when the command failed.
inline std::optional<double> timeCommand(const std::vector<std::string>& args, const char* stdoutPath = "/dev/null") {
    const auto t0 = std::chrono::steady_clock::now();
    if (!runCommand(args, stdoutPath)) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A tool's own work without its start: the time of `work` less the time of `baseline`, the same
// command on less input, so that what both share (the process start, the loading, the set-up)
// cancels out. Both run back to back, so a busy moment of the machine tends to fall on both.
// Nothing when either command failed.
inline std::optional<double> timeWorkOnly(const std::vector<std::string>& work,
                                          const std::vector<std::string>& baseline) {
    auto base = timeCommand(baseline);
    auto full = timeCommand(work);
    if (!base || !full) return std::nullopt;
    return std::max(0.0, *full - *base);
}

}  // namespace bench
