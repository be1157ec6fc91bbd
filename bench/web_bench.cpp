// The web page screen's engine: a 200 KB page with a script from a loopback server, from the
// load's start to the finished page's first frame on our canvas, beside a minimal WebKitGTK
// offscreen program loading the same page at the same size, the two loading in turns
// (bench/web/webkit_offscreen_peer.cpp, kept running and sent one line a load); what a static page
// costs the processor while shown, and the memory of the program with WebKit's processes, beside
// the same figures of the minimal program, the two at rest in turns (the private display's X
// server counted on neither side). Runs on a private Xvfb display.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KeptPeer.h"
#include "LoopbackServer.h"
#include "Pair.h"
#include "ProcStatus.h"
#include "RunDir.h"
#include "XvfbDisplay.h"
#include "kit/core/Device.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/WebView.h"
#include "kit/web/WebEngine.h"

namespace {

constexpr double kWidth = 390, kHeight = 604;  // the page area of the phone's screen

// 200 KB of text with a script that rewrites part of the page when it runs.
std::string pageOf200KB() {
    std::string body;
    for (int i = 0; body.size() < 200 * 1024; ++i)
        body += "<p id='p" + std::to_string(i) + "'>Paragraph " + std::to_string(i) +
                ": readings of the field rose and fell as the investigators walked the hall, noting each "
                "change of the needle beside the time and the place it happened.</p>\n";
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Bench page</title></head><body>"
           "<h1 id='h'>Bench</h1>" +
           body +
           "<script>var n=0;for(var e of document.querySelectorAll('p')){n+=e.textContent.length;}"
           "document.getElementById('h').textContent='Characters: '+n;</script></body></html>";
}

struct Environment {
    kit::test::XvfbDisplay x;
    kit::test::LoopbackServer http;
    std::string url;
    std::filesystem::path home = bench::makeRunDir("umbrascope-web-bench");
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::WebView> web;
    bool ready = false;

    Environment() {
        if (x.display().empty()) return;
        setenv("DISPLAY", x.display().c_str(), 1);
        auto page = pageOf200KB();
        http.server.Get("/page.html", [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html");
        });
        http.start();
        url = http.url("/page.html");
        kit::RunLoop::main().adoptCurrentThread();
        kit::Paths::setHome(home);
        kit::Device::set(kit::DeviceProfile::phone());
        if (!kit::web::installEngine()) return;
        window = kit::Window::make();
        window->makeKeyAndVisible();
        web = kit::WebView::make({0, 0, kWidth, kHeight});
        if (web->className() != "WebView" || web->viewNamed("webViewUnavailable")) return;
        window->addSubview(web);
        window->layoutIfNeeded();
        ready = true;
    }
    ~Environment() {
        window.reset();
        web.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

// Made on first use; WebKit's processes live until main() takes it down.
Environment* g_webBenchEnvironment = nullptr;

Environment& env() {
    if (!g_webBenchEnvironment) g_webBenchEnvironment = new Environment();
    return *g_webBenchEnvironment;
}

struct FinishWatcher : kit::WebNavigationDelegate {
    bool finished = false;
    std::uint64_t framesAtCommit = 0;
    void didCommitNavigation(kit::WebView& web) override { framesAtCommit = web.pageFrames(); }
    void didFinishNavigation(kit::WebView&) override { finished = true; }
    void didFailNavigation(kit::WebView&, const kit::Error&) override { finished = true; }
    void didFailProvisionalNavigation(kit::WebView&, const kit::Error&) override { finished = true; }
};

// One load until the finished page's frame is on our canvas (the last frame painted since the
// commit, or the first one after the finish); false when it did not arrive within 10 s.
bool loadToFirstFrame(Environment& e) {
    FinishWatcher watcher;
    e.web->navigationDelegate = &watcher;
    e.web->load({e.url, 60});
    bool ok = kit::RunLoop::main().runUntil(
        [&] { return watcher.finished && e.web->pageFrames() > watcher.framesAtCommit; }, 10);
    kit::Renderer::shared().update(*e.window);  // the frame on our canvas
    e.web->navigationDelegate = nullptr;
    return ok;
}

// Starts `args` with `in` as its input (when not negative) and `out` as its output; the child
// closes `fds` (the ends of its pipes) once they are in place.
pid_t startWith(const std::vector<std::string>& args, int in, int out, std::initializer_list<int> fds) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (in >= 0) dup2(in, 0);
        dup2(out, 1);
        for (int fd : fds) close(fd);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Ours and the minimal program load the page in turns (bench/Pair.h), one load a turn, each
// side's first loads (which start its web process) left out. Neither side has a CPU time of its
// own: the work is shared with WebKit's processes.
void firstFramePair(benchmark::State& state, bool oursRow) {
    auto& e = env();
    if (!e.ready) return state.SkipWithError("no web engine (Xvfb or WebKitGTK missing)");
    const double scale = kit::Renderer::shared().scale();
    // The minimal program kept running, one load for each line it is sent (its own timing of it).
    std::optional<bench::KeptPeer> peer;
    auto oursSide = [&]() -> std::optional<bench::Turn> {
        auto start = std::chrono::steady_clock::now();
        if (!loadToFirstFrame(e)) return std::nullopt;
        return bench::Turn{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                           -1};
    };
    auto peerSide = [&]() -> std::optional<bench::Turn> {
        if (!peer)
            peer.emplace(std::vector<std::string>{UMBRA_WEB_PEER, e.url, "-", std::to_string(int(kWidth * scale)),
                                                  std::to_string(int(kHeight * scale)), std::to_string(scale)});
        // Our run loop goes on meanwhile, as the minimal program's does during our loads: each
        // side's engine finishes the last page's work in its own time, not in the other's next load.
        auto ms = peer->ask("load", [&] { kit::RunLoop::main().runOnce(0.005); });
        if (!ms) return std::nullopt;
        return bench::Turn{std::atof(ms->c_str()), -1};
    };
    bench::pairRow(state, "first_frame", oursRow, oursSide, peerSide, 2);
}
void BM_WebPageToFirstFrame(benchmark::State& state) {
    firstFramePair(state, true);
}
void BM_MinimalWebKitPeerToFirstFrame(benchmark::State& state) {
    firstFramePair(state, false);
}
BENCHMARK(BM_WebPageToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_MinimalWebKitPeerToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

// The fields of /proc/`pid`/stat after the command's name: [0] the state, [1] the parent,
// [11] and [12] the user and system clock ticks; empty when the process is gone.
std::vector<std::string> statFields(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::vector<std::string> fields;
    auto close = line.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream rest(line.substr(close + 2));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

std::string commandName(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// `root` (this process by default) and every process it started (WebKit's web and network
// processes, and the sandbox around them), but not the benchmark's own X server: a display is not
// part of what the program costs.
// `left` (the minimal program, a child of ours while the pair runs) is left out with its own family.
std::vector<int> familyPids(int root = getpid(), int left = -1) {
    std::vector<int> family{root};
    std::set<int> seen{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& entry : std::filesystem::directory_iterator("/proc")) {
            int pid = std::atoi(entry.path().filename().c_str());
            if (pid <= 0 || pid == left || seen.count(pid)) continue;
            auto fields = statFields(pid);
            if (fields.size() > 1 && seen.count(std::atoi(fields[1].c_str())) && commandName(pid) != "Xvfb") {
                family.push_back(pid);
                seen.insert(pid);
                grew = true;
            }
        }
    }
    return family;
}

// Seconds of processor time `pids` have used, every thread of each, to the nanosecond (each
// process's CPU-time clock; /proc's clock ticks, a hundredth of a second, where that clock cannot
// be read). The family is listed before a measurement starts: walking /proc inside it would count
// the walk as the program's cost.
double familyCpuSeconds(const std::vector<int>& pids) {
    double total = 0;
    for (int pid : pids) {
        clockid_t clock;
        timespec t{};
        if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0) {
            total += double(t.tv_sec) + double(t.tv_nsec) / 1e9;
            continue;
        }
        auto fields = statFields(pid);
        if (fields.size() > 12)
            total += (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / sysconf(_SC_CLK_TCK);
    }
    return total;
}

double familyRssMB(int root = getpid(), int left = -1) {
    double kb = 0;
    for (int pid : familyPids(root, left)) kb += static_cast<double>(bench::statusKb("VmRSS", std::to_string(pid)));
    return kb / 1024;
}

// Runs the main loop for `seconds` of real time the way the program's window does: asleep until
// the next task is due or another thread posts one (runUntil would look every few milliseconds,
// a cost of the benchmark and not of the program), and, given a window, drawn after each turn.
void restFor(double seconds, kit::Window* window = nullptr) {
    auto& loop = kit::RunLoop::main();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        loop.runOnce(std::chrono::duration<double>(end - now).count());
        if (window) kit::Renderer::shared().update(*window);
    }
}

constexpr double kSettleSeconds = 2.0;

// A finished static page left on screen, ours against the minimal WebKitGTK program, in turns: both
// have the page loaded once (ours in a fresh view) and painted (the same wait after the first
// frame), then each is left at rest for kRestSeconds a turn, the side that goes first alternating,
// and gives the share of one core it and WebKit's processes used over its turn, and their memory
// at its end. The rows report the medians of kStaticTurns turns.
constexpr int kStaticTurns = 5;
constexpr double kRestSeconds = 2.0;

struct StaticSide {
    std::vector<double> percent, rssMB, wall;
    std::size_t processes = 0;
};
struct StaticPair {
    StaticSide ours, peer;
    std::uint64_t framesWhileStatic = 0;
    std::string error;
};

// One side's turn: `root`'s family (without `left`'s) over kRestSeconds; `window` is drawn after
// each turn of the loop, as the program's window is.
void restTurn(StaticSide& side, int root, int left, kit::Window* window) {
    const auto family = familyPids(root, left);
    const double cpu0 = familyCpuSeconds(family);
    const auto start = std::chrono::steady_clock::now();
    restFor(kRestSeconds, window);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    side.percent.push_back((familyCpuSeconds(family) - cpu0) / wall * 100);
    side.wall.push_back(wall);
    side.rssMB.push_back(familyRssMB(root, left));
    side.processes = familyPids(root, left).size();
}

StaticPair runStaticPair() {
    StaticPair pair;
    auto& e = env();
    // A fresh view with one load behind it, as the minimal program has: the loads of the rows
    // before would otherwise stay in its history and the engine's page cache.
    e.web->removeFromSuperview();
    e.web = kit::WebView::make({0, 0, kWidth, kHeight});
    e.window->addSubview(e.web);
    e.window->layoutIfNeeded();
    loadToFirstFrame(e);
    // The minimal program loads the page once and stays (it is ended when the turns are done).
    const double scale = kit::Renderer::shared().scale();
    const std::vector<std::string> args{
        UMBRA_WEB_PEER,        e.url, "1", std::to_string(int(kWidth * scale)), std::to_string(int(kHeight * scale)),
        std::to_string(scale), "3600"};
    int fds[2];
    if (pipe(fds) != 0) {
        pair.error = "no pipe";
        return pair;
    }
    const pid_t peer = startWith(args, -1, fds[1], {fds[0], fds[1]});
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    double loadMs = 0;
    // Ours' page is painted meanwhile; the minimal program's first frame is drawn when it answers.
    pollfd answer{fds[0], POLLIN, 0};
    while (poll(&answer, 1, 0) == 0) kit::RunLoop::main().runOnce(0.005);
    if (std::fscanf(out, "%lf", &loadMs) == 1) {
        // At rest means once the page is all painted: WebKit paints a page's content up to a few
        // hundred ms after its first frame. Both sides wait the same before their turns.
        restFor(kSettleSeconds, e.window.get());
        const std::uint64_t frames0 = e.web->pageFrames();
        for (int i = 0; i < kStaticTurns; ++i) {
            const bool oursFirst = i % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == oursFirst)
                    restTurn(pair.ours, getpid(), peer, e.window.get());
                else
                    restTurn(pair.peer, peer, -1, nullptr);
            }
        }
        pair.framesWhileStatic = e.web->pageFrames() - frames0;
    } else {
        pair.error = "the peer did not load the page";
    }
    kill(peer, SIGTERM);
    fclose(out);
    waitpid(peer, nullptr, 0);
    return pair;
}

void staticPageRow(benchmark::State& state, bool oursRow) {
    auto& e = env();
    if (!e.ready) return state.SkipWithError("no web engine (Xvfb or WebKitGTK missing)");
    // The first of the two rows takes every turn; the other reports its side.
    static std::optional<StaticPair> kept;
    if (!kept) kept = runStaticPair();
    const StaticPair pair = *kept;
    if (!oursRow) kept.reset();
    if (!pair.error.empty()) return state.SkipWithError(pair.error.c_str());
    const StaticSide& side = oursRow ? pair.ours : pair.peer;
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(side.wall[i++ % side.wall.size()]);
    state.counters["cpu_percent_of_core"] = bench::medianOf(side.percent);
    state.counters["rss_MB_with_webkit"] = bench::medianOf(side.rssMB);
    state.counters["processes"] = static_cast<double>(side.processes);
    if (oursRow) state.counters["page_frames_while_static"] = static_cast<double>(pair.framesWhileStatic);
}
void BM_StaticPageCpuAndMemory(benchmark::State& state) {
    staticPageRow(state, true);
}
void BM_MinimalWebKitPeerStaticPage(benchmark::State& state) {
    staticPageRow(state, false);
}
BENCHMARK(BM_StaticPageCpuAndMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kStaticTurns);
BENCHMARK(BM_MinimalWebKitPeerStaticPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kStaticTurns);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The page, the loopback server and the private display end with the run: Xvfb would outlive
    // the program otherwise.
    delete g_webBenchEnvironment;
    return 0;
}
