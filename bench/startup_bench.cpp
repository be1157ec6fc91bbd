// What starting the program costs, as a user feels it: the whole process, from the command to its
// exit, with its peak resident memory (the kernel's high-water mark of the process).
//   BM_Help                `umbrascope --help`
//   BM_HeadlessStartQuit   `umbrascope --headless --home DIR --script quit.txt`: the program
//                          starts (settings, store, the first screen) and quits at once; the home
//                          was made by a first run, so this is a start on an existing home.
// The command is build/umbrascope, as users run it (a launcher that answers a lone --help itself
// and otherwise execs the program); UMBRASCOPE_BIN in the environment names another build to
// measure (a before/after comparison). Each iteration starts the program anew; the counters give the median and the
// largest peak memory of all runs, and the number of shared libraries the loader maps at start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The program behind the command, whose libraries are counted (libexec/umbrascope beside a
// launcher, else the command itself).
std::string program() {
    const char* other = std::getenv("UMBRASCOPE_BIN");
    if (!other || !*other) return UMBRASCOPE_PROGRAM;
    auto behind = std::filesystem::path(other).parent_path() / "libexec" / "umbrascope";
    std::error_code ec;
    return std::filesystem::is_regular_file(behind, ec) ? behind.string() : other;
}

struct Run {
    bool ok = false;
    double ms = 0;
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
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The shared libraries the program maps before its main: the loader's own list (LD_TRACE_LOADED_OBJECTS
// makes it print the list and stop).
int librariesAtStart() {
    auto list = workDir() / "libraries.txt";
    std::string command = "LD_TRACE_LOADED_OBJECTS=1 " + program() + " > " + list.string();
    if (std::system(command.c_str()) != 0) return -1;
    std::ifstream in(list);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(".so") != std::string::npos) ++n;
    return n;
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
    std::vector<double> ms;
    double peak = 0;
    for (auto _ : state) {
        Run r = runProgram(args, env);
        if (!r.ok) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(r.ms / 1000);
        ms.push_back(r.ms);
        peak = std::max(peak, r.peakMB);
    }
    state.counters["median_ms"] = median(ms);
    state.counters["peak_rss_MB"] = peak;
    state.counters["libraries"] = librariesAtStart();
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
