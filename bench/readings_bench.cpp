// The readings: one prompt to a loopback chat server and back on the main queue (against bare
// libcurl and Python's requests doing the same exchange), opening the card database and reading
// six rows (against Python's sqlite3), and drawing the spread screen with its picker open. Each
// pair runs in turns (bench/Pair.h), Python kept running beside this process (bench/KeptPeer.h);
// the prompt against bare libcurl under each placement of the threads (bench/Placement.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KeptCurl.h"
#include "KeptPeer.h"
#include "LoopbackServer.h"
#include "Pair.h"
#include "Placement.h"
#include "RunDir.h"
#include "app/AppDelegate.h"
#include "kit/core/Clock.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/gfx/Canvas.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "readings/ChatGPTAPI.h"
#include "readings/DBUtils.h"
#include "readings/ShowCardViewController.h"

namespace {

std::shared_ptr<kit::ManualClock> g_clock;
kit::test::LoopbackServer* g_server = nullptr;  // left running until the process ends
const std::string kPrompt(600, 'q');

void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    kit::RunLoop::main().adoptCurrentThread();
    g_clock = std::make_shared<kit::ManualClock>();
    kit::RunLoop::main().setClock(g_clock);
    kit::Console::shared().startCapture();
    auto home = bench::makeRunDir("umbrascope-readings-bench");
    std::filesystem::create_directories(home);
    kit::Paths::setHome(home);
    kit::UserDefaults::standard().resetInMemory();
    kit::Device::set(kit::DeviceProfile::phone());

    g_server = new kit::test::LoopbackServer;
    g_server->server.set_keep_alive_max_count(1000000);
    std::string content(2000, 'x');
    std::string reply = R"({"id":"c","choices":[{"index":0,"message":{"role":"assistant","content":")" + content +
                        R"("},"finish_reason":"stop"}],"usage":{"total_tokens":1}})";
    g_server->server.Post("/v1/chat/completions", [reply](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply, "application/json");
    });
    g_server->start();
    kit::Config::shared().set("chat_base_url", g_server->url());
    kit::Config::shared().set("chat_api_key", "sk-bench");
}

// Python kept running (bench/KeptPeer.h), warmed by the pair's first turns like ours: `setup`
// once, then for each line "N" it runs `work` (one statement a line, each indented by one space)
// N times and answers with the mean wall and CPU time of one run in ms.
bench::KeptPeer& pythonPeer(const std::string& key, const std::string& setup, const std::string& work) {
    static std::map<std::string, std::unique_ptr<bench::KeptPeer>> peers;
    auto& peer = peers[key];
    if (!peer) {
        std::string script = setup +
                             "\nimport sys,time\nfor line in sys.stdin:\n n=int(line)\n"
                             " t0=time.perf_counter(); c0=time.process_time()\n for i in range(n):\n";
        std::istringstream lines(work);
        for (std::string l; std::getline(lines, l);) script += "  " + l + "\n";
        script += " print((time.perf_counter()-t0)*1e3/n, (time.process_time()-c0)*1e3/n, flush=True)\n";
        peer = std::make_unique<bench::KeptPeer>(std::vector<std::string>{"python3", "-c", script});
    }
    return *peer;
}

// A turn of `n` runs of a Python peer. Its CPU time also counts this process's during the turn:
// the loopback server's thread, which ours counts as its own too.
std::optional<bench::Turn> pythonTurn(bench::KeptPeer& peer, int n) {
    const double c0 = bench::processCpuMs();
    auto turn = peer.turn(std::to_string(n));
    if (turn) turn->cpuMs += (bench::processCpuMs() - c0) / n;
    return turn;
}

// Ours and bare libcurl in turns (bench/Pair.h), so that a busy moment of the machine falls on
// both: a turn is kExchanges exchanges of one side, its figures their mean. The CPU time is this
// process's, the loopback server's thread included on both sides.
constexpr int kExchanges = 50;

// sendPrompt: a new client, the request written, the exchange, the reply read, the completion on
// the main queue.
bool oursExchange() {
    auto api = std::make_shared<ChatGPTAPI>("sk-bench", "gpt-3.5-turbo", "You are a helpful assistant", 0.5);
    bool done = false, ok = false;
    api->sendPrompt(kPrompt, [&](kit::Result<std::string> r) {
        ok = r.ok();
        done = true;
    });
    kit::RunLoop::main().runUntil([&] { return done; }, 10);
    return ok;
}

// The same exchange with one reused libcurl handle, on the calling thread: the same messages
// encoded as JSON, posted, and the reply's text read from its JSON, as any client of the service
// must.
struct BareLibcurl {
    bench::KeptCurl curl{g_server->url("/v1/chat/completions"),
                         {"Content-Type: application/json", "Authorization: Bearer sk-bench"}};
    std::string body;
    bool exchange() {
        nlohmann::json request = {{"model", "gpt-3.5-turbo"},
                                  {"temperature", 0.5},
                                  {"messages",
                                   {{{"role", "system"}, {"content", "You are a helpful assistant"}},
                                    {{"role", "user"}, {"content", kPrompt}}}},
                                  {"stream", false}};
        body = request.dump();
        if (!curl.perform(&body)) return false;
        auto reply = nlohmann::json::parse(curl.reply(), nullptr, false);
        if (reply.is_discarded()) return false;
        std::string text = reply["choices"][0]["message"]["content"].get<std::string>();
        benchmark::DoNotOptimize(text.size());
        return !text.empty();
    }
};

// Both sides under the same placement of this process's threads (bench/Placement.h), set again at
// the start of each turn and undone after the pair: "one_core", the benchmark thread and the
// loopback server's threads on one processor, or "two_cores", the server's on another. Left to
// the scheduler, a reply's wake stays on its processor or crosses to another from run to run
// (some 50 against 150 us an exchange), and the pair's ratio with it.
void chatPair(benchmark::State& state, bool oursRow, const bench::Placement& where) {
    setUpProcess();
    static BareLibcurl bare;
    auto placed = [where](auto work) {
        return [where, work]() -> std::optional<bench::Turn> {
            if (!bench::place(where)) {
                std::fprintf(stderr, "chat/%s: the threads could not be placed\n", where.name.c_str());
                return std::nullopt;
            }
            return bench::timeEachInProcess(kExchanges, work);
        };
    };
    bench::pairRow(state, "chat/" + where.name, oursRow, placed(oursExchange), placed([] { return bare.exchange(); }),
                   2);
    bench::unplace();
    state.counters["cpu_benchmark_thread"] = where.benchCpu;
    state.counters["cpu_server_threads"] = where.otherCpu;
    state.SetLabel(where.name + ": benchmark thread on cpu " + std::to_string(where.benchCpu) +
                   ", loopback server on cpu " + std::to_string(where.otherCpu));
}
void BM_SendPrompt(benchmark::State& state, const bench::Placement where) {
    chatPair(state, true, where);
}
void BM_BareLibcurl(benchmark::State& state, const bench::Placement where) {
    chatPair(state, false, where);
}
const bool chatRegistered = [] {
    for (const char* name : {"one_core", "two_cores"}) {
        // "two_cores" only where the process may use two processors.
        const auto where = bench::placementNamed(name);
        if (!where) continue;
        benchmark::RegisterBenchmark((std::string("BM_SendPrompt/") + name).c_str(), BM_SendPrompt, *where)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(30);
        benchmark::RegisterBenchmark((std::string("BM_BareLibcurl/") + name).c_str(), BM_BareLibcurl, *where)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(30);
    }
    return true;
}();

// Ours in turns with Python's requests on a kept-alive session encoding the same messages, posting
// them and reading the JSON reply; a turn kExchanges exchanges of one side, its figures their mean.
void requestsPair(benchmark::State& state, bool oursRow) {
    setUpProcess();
    auto& python = pythonPeer("requests",
                              "import json,requests\n"
                              "s=requests.Session()\n"
                              "u=\"" +
                                  g_server->url("/v1/chat/completions") +
                                  "\"\n"
                                  "b=\"q\"*600\n"
                                  "h={\"Content-Type\":\"application/json\",\"Authorization\":\"Bearer sk-bench\","
                                  "\"Accept-Encoding\":\"identity\"}",
                              "body=json.dumps({\"model\":\"gpt-3.5-turbo\",\"temperature\":0.5,\"messages\":["
                              "{\"role\":\"system\",\"content\":\"You are a helpful assistant\"},{\"role\":"
                              "\"user\",\"content\":b}],\"stream\":False})\n"
                              "r=s.post(u,data=body,headers=h)\n"
                              "r.json()[\"choices\"][0][\"message\"][\"content\"]");
    bench::pairRow(
        state, "requests", oursRow, [] { return bench::timeEachInProcess(kExchanges, oursExchange); },
        [&] { return pythonTurn(python, kExchanges); }, 2);
}
void BM_SendPromptInTurnsWithRequests(benchmark::State& state) {
    requestsPair(state, true);
}
void BM_PythonRequests(benchmark::State& state) {
    requestsPair(state, false);
}
BENCHMARK(BM_SendPromptInTurnsWithRequests)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(BM_PythonRequests)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// Opening the card database and reading the rows of six cards, in turns with Python's sqlite3
// doing the same (the file opened read-only, the same query for each number, the rows read, the
// connection closed); a turn kOpens runs of one side, its figures their mean.
constexpr int kOpens = 100;

void sqlitePair(benchmark::State& state, bool oursRow) {
    setUpProcess();
    auto file = kit::Paths::resource("TAROTREADER", "sqlite");
    if (!file) return state.SkipWithError("no card database");
    auto& python = pythonPeer("sqlite3", "import sqlite3",
                              "c=sqlite3.connect(\"file:" + file->string() +
                                  "?mode=ro\",uri=True)\n"
                                  "rows=[r for n in (3,77,12,40,0,58) for r in c.execute(\"SELECT DISTINCT * from "
                                  "TAROT_CARD_TABLE where CARD_ID like ?\",(str(n),))]\n"
                                  "c.close()");
    const std::vector<std::int64_t> ids = {3, 77, 12, 40, 0, 58};
    bench::pairRow(
        state, "sqlite3", oursRow,
        [&] {
            return bench::timeEachInProcess(kOpens, [&] {
                DBUtils::openDatabase();
                auto rows = DBUtils::cardRows(ids);
                kit::Console::shared().clear();
                return rows.size() == ids.size();
            });
        },
        [&] { return pythonTurn(python, kOpens); }, 2);
}
void BM_OpenDatabaseSixRows(benchmark::State& state) {
    sqlitePair(state, true);
}
void BM_PythonSqlite(benchmark::State& state) {
    sqlitePair(state, false);
}
BENCHMARK(BM_OpenDatabaseSixRows)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(BM_PythonSqlite)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// The spread screen with the picker open, 390 x 844 at scale 2.
struct Spread {
    std::shared_ptr<AppDelegate> app = std::make_shared<AppDelegate>();
    std::shared_ptr<ShowCardViewController> vc;
    std::shared_ptr<kit::Window> window;
    Spread() {
        auto sb = kit::Storyboard::load("Main");
        if (!sb) {
            std::fprintf(stderr, "%s\n", sb.error().description.c_str());
            std::exit(1);
        }
        vc = std::dynamic_pointer_cast<ShowCardViewController>(
            (*sb)->instantiateViewController("ShowCardViewController"));
        vc->array = {3};
        vc->isToday = true;
        DBUtils::openDatabase();
        vc->detailArray = DBUtils::cardRows({1, 2, 3});
        window = kit::Window::make();
        window->setRootViewController(vc);
        window->makeKeyAndVisible();
        kit::RunLoop::main().advance(0.5);
        vc->questionHere->setText("Will it rain?");
        vc->onClickCards(vc->view()->viewWithTag(2001));
        kit::RunLoop::main().advance(0.5);
        window->layoutIfNeeded();
    }
};

void BM_SpreadFullRedraw(benchmark::State& state) {
    setUpProcess();
    Spread s;
    auto canvas = kit::Canvas::withPointSize(s.window->bounds().size, 2);
    kit::Renderer renderer;
    std::function<void(kit::View&)> dirty = [&](kit::View& v) {
        v.setNeedsDisplay();
        for (auto& c : v.subviews()) dirty(*c);
    };
    for (auto _ : state) {
        dirty(*s.window);
        renderer.invalidate();
        renderer.render(*s.window, *canvas);
        benchmark::DoNotOptimize(canvas->data());
    }
    kit::Console::shared().clear();
}
BENCHMARK(BM_SpreadFullRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One frame of a drag on the carousel: the wheel turns a little and the damage is drawn.
void BM_CarouselScrollFrame(benchmark::State& state) {
    setUpProcess();
    Spread s;
    auto canvas = kit::Canvas::withPointSize(s.window->bounds().size, 2);
    kit::Renderer renderer;
    renderer.render(*s.window, *canvas);
    double offset = 0;
    for (auto _ : state) {
        offset += 0.05;
        s.vc->carousel->setScrollOffset(offset);
        s.window->layoutIfNeeded();
        renderer.render(*s.window, *canvas);
        benchmark::DoNotOptimize(canvas->data());
    }
    kit::Console::shared().clear();
}
BENCHMARK(BM_CarouselScrollFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
