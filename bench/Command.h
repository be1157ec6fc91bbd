#pragma once
// Running a standard tool from a benchmark, the way the peer rows time them: the whole command,
// started with posix_spawn, its errors dropped; or a pipeline of them started before the clock.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

// A pipeline of commands (found on PATH), each one's output the next one's input, started and
// left waiting for their input: their process start, loading and set-up come before the clock,
// and what feed() takes is their work from the first input to their end.
class WaitingPipeline {
public:
    // Starts `commands`, the last one's output going to `stdoutPath` (errors dropped), and waits
    // until each one reads its input; false when one could not start, ended early or did not come
    // to read within 10 s.
    bool start(const std::vector<std::vector<std::string>>& commands, const char* stdoutPath = "/dev/null") {
        int in = -1, first[2];
        if (pipe2(first, O_CLOEXEC) != 0) return false;
        input_ = first[1];
        in = first[0];
        for (std::size_t i = 0; i < commands.size(); ++i) {
            int next[2] = {-1, -1};
            const bool last = i + 1 == commands.size();
            if (!last && pipe2(next, O_CLOEXEC) != 0) break;
            std::vector<char*> argv;
            for (const auto& a : commands[i]) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, in, 0);
            if (last)
                posix_spawn_file_actions_addopen(&fa, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            else
                posix_spawn_file_actions_adddup2(&fa, next[1], 1);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&fa);
            close(in);
            if (!last) close(next[1]);
            in = next[0];
            if (rc != 0) break;
            pids_.push_back(pid);
        }
        if (in >= 0) close(in);
        if (pids_.size() != commands.size()) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (pid_t pid : pids_) {
            while (!readingInput(pid)) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) {  // ended before reading: nothing left to wait for
                    pids_.erase(std::find(pids_.begin(), pids_.end(), pid));
                    return false;
                }
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::yield();
            }
            startCpuMs_ += cpuSoFarMs(pid);
        }
        return true;
    }

    // Writes `input` to the first command, closes it, and waits for every command to end: true
    // when all exited with 0.
    bool feed(const std::string& input) {
        bool ok = true;
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = write(input_, input.data() + done, input.size() - done);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        close(input_);
        input_ = -1;
        for (pid_t pid : pids_) {
            int status = 0;
            rusage ru{};
            if (wait4(pid, &status, 0, &ru) != pid) ok = false;
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            totalCpuMs_ += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
        }
        pids_.clear();
        return ok;
    }

    // The CPU time of the commands' work (after their start), known once feed() returned.
    double workCpuMs() const { return std::max(0.0, totalCpuMs_ - startCpuMs_); }

    ~WaitingPipeline() {
        if (input_ >= 0) close(input_);
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    // The process is in read() on its standard input (/proc/PID/syscall: "0 0x0 ...").
    static bool readingInput(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        std::string number, fd;
        return in >> number >> fd && number == "0" && fd == "0x0";
    }
    // The CPU time the process has used so far, in ms (/proc/PID/schedstat, in ns).
    static double cpuSoFarMs(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
        double ns = 0;
        in >> ns;
        return ns / 1e6;
    }

    std::vector<pid_t> pids_;
    int input_ = -1;
    double startCpuMs_ = 0, totalCpuMs_ = 0;
};

}  // namespace bench
