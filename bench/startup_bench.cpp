// What starting the program costs, as a user feels it: the whole process, from the command to its
// exit, with its peak resident memory (the kernel's high-water mark of the process).
//   BM_Help                `umbrascope --help`
//   BM_HeadlessStartQuit   `umbrascope --headless --home DIR --script quit.txt`: the program
//                          starts (settings, store, the first screen) and quits at once; the home
//                          was made by a first run, so this is a start on an existing home.
// The command is build/umbrascope, as users run it (a launcher that answers a lone --help itself
// and otherwise execs the program); UMBRASCOPE_BIN in the environment names another build to
// measure (a before/after comparison). Each iteration starts the program anew; the counters give
// the median wall and CPU time, the largest peak memory of all runs, and the number of shared
// libraries mapped in the process as it exits (counted in a run of its own).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "RunDir.h"

extern char** environ;

namespace {

std::filesystem::path workDir() {
    static const std::filesystem::path dir = bench::makeRunDir("umbrascope-startup-bench");
    return dir;
}

std::string command() {
    const char* other = std::getenv("UMBRASCOPE_BIN");
    return other && *other ? other : UMBRASCOPE_BIN;
}

struct Run {
    bool ok = false;
    double ms = 0;
    double cpuMs = 0;
    double peakMB = 0;
};

// Runs the program with `args` and the environment `env` (plus this one's), its output dropped.
Run runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {command()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = env;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    run.peakMB = double(usage.ru_maxrss) / 1024;  // kB
    run.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The shared libraries mapped in the process at the end of a run with `args`: the command is
// started under ptrace and stopped as it exits (its memory still whole), /proc/PID/maps read then.
// This counts what the launcher maps when it answers alone, and what the program loaded while it
// ran (not only what it was linked with). A run of its own, not timed; -1 when it failed.
int librariesMappedAtExit(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all = {command()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0, count = -1;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;  // stopped after its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(long(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        long signal = WSTOPSIG(status);
        const int event = status >> 16;
        if (event == PTRACE_EVENT_EXIT) {
            std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
            std::set<std::string> libraries;
            for (std::string line; std::getline(maps, line);) {
                const auto slash = line.find('/');
                if (slash == std::string::npos) continue;
                const std::string path = line.substr(slash);
                const std::string name = path.substr(path.rfind('/') + 1);
                const auto so = name.find(".so");
                if (so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.')) libraries.insert(path);
            }
            count = static_cast<int>(libraries.size());
        }
        if (event != 0 || signal == SIGTRAP) signal = 0;  // ptrace's own stops
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? count : -1;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(benchmark::State& state, const std::vector<std::string>& args) {
    const std::vector<std::string> env = {"UMBRASCOPE_AUDIO=null"};
    if (!runProgram(args, env).ok) {  // warms the caches (and makes the home)
        state.SkipWithError("the program failed");
        return;
    }
    std::vector<double> ms, cpu;
    double peak = 0;
    for (auto _ : state) {
        Run r = runProgram(args, env);
        if (!r.ok) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(r.ms / 1000);
        ms.push_back(r.ms);
        cpu.push_back(r.cpuMs);
        peak = std::max(peak, r.peakMB);
    }
    state.counters["median_ms"] = median(ms);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["peak_rss_MB"] = peak;
    state.counters["libraries"] = librariesMappedAtExit(args, env);
}

void BM_Help(benchmark::State& state) {
    measure(state, {"--help"});
}

void BM_HeadlessStartQuit(benchmark::State& state) {
    auto home = workDir() / "home";
    auto script = workDir() / "quit.txt";
    std::filesystem::create_directories(home);
    std::ofstream(script) << "quit\n";
    measure(state, {"--headless", "--home", home.string(), "--script", script.string()});
}

BENCHMARK(BM_Help)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_HeadlessStartQuit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    return bench::runThenRemove(argc, argv, workDir());
}
