// The readings: one prompt to a loopback chat server and back on the main queue (against bare
// libcurl and Python's requests doing the same exchange), opening the card database and reading
// six rows (against Python's sqlite3), and drawing the spread screen with its picker open.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KeptCurl.h"
#include "LoopbackServer.h"
#include "Pair.h"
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

// Per-exchange seconds measured by a Python script that prints one figure a line.
std::vector<double> pythonTimes(const std::string& script) {
    std::vector<double> out;
    FILE* p = popen(("python3 -c '" + script + "' 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char line[128];
    while (fgets(line, sizeof line, p)) out.push_back(std::atof(line));
    pclose(p);
    return out;
}

void runManual(benchmark::State& state, const std::vector<double>& times) {
    if (times.empty()) {
        state.SkipWithError("python3 did not run");
        return;
    }
    size_t i = 0;
    for (auto _ : state) state.SetIterationTime(times[i++ % times.size()]);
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

void chatPair(benchmark::State& state, bool oursRow) {
    setUpProcess();
    static BareLibcurl bare;
    bench::pairRow(
        state, "chat", oursRow, [] { return bench::timeEachInProcess(kExchanges, oursExchange); },
        [] { return bench::timeEachInProcess(kExchanges, [] { return bare.exchange(); }); }, 2);
}
void BM_SendPrompt(benchmark::State& state) {
    chatPair(state, true);
}
void BM_BareLibcurl(benchmark::State& state) {
    chatPair(state, false);
}
BENCHMARK(BM_SendPrompt)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(BM_BareLibcurl)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// Python requests with a kept-alive session encoding the same messages, posting them and reading
// the JSON reply.
void BM_PythonRequests(benchmark::State& state) {
    setUpProcess();
    std::string script =
        "import requests,time\n"
        "s=requests.Session()\n"
        "u=\"" +
        g_server->url("/v1/chat/completions") +
        "\"\n"
        "b=\"q\"*600\n"
        "import json\n"
        "h={\"Content-Type\":\"application/json\",\"Authorization\":\"Bearer "
        "sk-bench\",\"Accept-Encoding\":\"identity\"}\n"
        "for i in range(600):\n"
        " t=time.perf_counter(); "
        "body=json.dumps({\"model\":\"gpt-3.5-turbo\",\"temperature\":0.5,\"messages\":[{\"role\":\"system\","
        "\"content\":\"You are a helpful assistant\"},{\"role\":\"user\",\"content\":b}],\"stream\":False}); "
        "r=s.post(u,data=body,headers=h); r.json()[\"choices\"][0][\"message\"][\"content\"]; "
        "print(time.perf_counter()-t)\n";
    runManual(state, pythonTimes(script));
}
BENCHMARK(BM_PythonRequests)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Opening the card database and reading the rows of six cards.
void BM_OpenDatabaseSixRows(benchmark::State& state) {
    setUpProcess();
    const std::vector<std::int64_t> ids = {3, 77, 12, 40, 0, 58};
    for (auto _ : state) {
        DBUtils::openDatabase();
        auto rows = DBUtils::cardRows(ids);
        benchmark::DoNotOptimize(rows.size());
        kit::Console::shared().clear();
    }
}
BENCHMARK(BM_OpenDatabaseSixRows)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PythonSqlite(benchmark::State& state) {
    setUpProcess();
    auto file = kit::Paths::resource("TAROTREADER", "sqlite");
    if (!file) {
        state.SkipWithError("no card database");
        return;
    }
    std::string script =
        "import sqlite3,time\n"
        "for i in range(600):\n"
        " t=time.perf_counter()\n"
        " c=sqlite3.connect(\"file:" +
        file->string() +
        "?mode=ro\",uri=True)\n"
        " rows=[r for n in (3,77,12,40,0,58) for r in c.execute(\"SELECT DISTINCT * from TAROT_CARD_TABLE where "
        "CARD_ID like ?\",(str(n),))]\n"
        " c.close(); print(time.perf_counter()-t)\n";
    runManual(state, pythonTimes(script));
}
BENCHMARK(BM_PythonSqlite)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
