// The haunted-places map:
//   ClusterLoad/N                       indexing N points for zoom levels 0-20, checked first to
//                                       give supercluster's clusters (counts, members, centres
//                                       within 1e-6 deg) where node has it;
//   ClusterLoadInTurns/N, SuperclusterLoad/N  the same against the supercluster library kept
//                                       running in node on the same points, warmed up, in turns;
//   ClusterQuery/N, ClusterQueryInTurns/N, SuperclusterQuery/N  a phone-size viewport at zoom 8,
//                                       alone and in turns with supercluster's;
//   NearQuery, BoxQuery, CurlNear, CurlBox  the near (80) and box (150) queries against a local
//                                       places server (scripts/places-server, started here unless
//                                       UMBRASCOPE_PLACES_DIR names a running one), decoding
//                                       included, against curl's time_total for the same request
//                                       on a kept-alive connection (as ours is), in turns;
//   NearQueryInTurns, LibcurlNear, ... ours again, in turns with the same requests from this
//                                       process through libcurl on a kept-alive handle, the
//                                       reply's JSON read (the same work as ours less making the
//                                       objects);
//   MapFullRedraw, MapPulseFrame        the map screen with 150 places at phone size, scale 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "KeptCurl.h"
#include "KeptPeer.h"
#include "Pair.h"
#include "RunDir.h"
#include "kit/core/Device.h"
#include "kit/core/RunLoop.h"
#include "kit/map/ClusterIndex.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Json.h"
#include "kit/services/BackendClient.h"
#include "kit/services/BackendQuery.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"
#include "places/MapHostingController.h"
#include "places/MyLocation.h"

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

fs::path nodeDir() {
    return fs::path(UMBRA_SOURCE_DIR) / "tools" / "node";
}

fs::path workDir() {
    static const fs::path dir = bench::makeRunDir("umbra-places-bench");
    return dir;
}

std::vector<kit::Coordinate> points(size_t n) {
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> lng(-125, -67), lat(25, 49);
    std::vector<kit::Coordinate> v(n);
    for (auto& c : v) c = {lat(rng), lng(rng)};
    return v;
}

// The viewport of a phone (390 x 844 points) at zoom 8 around Kansas City.
struct Viewport {
    double west, south, east, north, zoom = 8;
};
Viewport viewport() {
    kit::MapPoint c = kit::mapPointForCoordinate({39.1, -94.58});
    double m = kit::mapPointsPerScreenPoint(8);
    auto nw = kit::coordinateForMapPoint({c.x - 195 * m, c.y - 422 * m});
    auto se = kit::coordinateForMapPoint({c.x + 195 * m, c.y + 422 * m});
    return {nw.longitude, se.latitude, se.longitude, nw.latitude};
}

// The points of size `n` as JSON ([[lng, lat], ...]) in a file, for node.
fs::path pointsFile(size_t n) {
    auto file = workDir() / ("points-" + std::to_string(n) + ".json");
    if (!fs::exists(file)) {
        std::ofstream out(file);
        out.precision(17);
        out << "[";
        auto pts = points(n);
        for (size_t i = 0; i < pts.size(); ++i)
            out << (i ? "," : "") << "[" << pts[i].longitude << "," << pts[i].latitude << "]";
        out << "]";
    }
    return file;
}

// The viewport as supercluster's bounding box, [west, south, east, north].
std::string viewportJson() {
    Viewport v = viewport();
    std::ostringstream bbox;
    bbox.precision(17);
    bbox << "[" << v.west << "," << v.south << "," << v.east << "," << v.north << "]";
    return bbox.str();
}

struct Reference {
    size_t viewport = 0;
    kit::json::Json levels;
    std::string error;
};

// supercluster's clusters on the same points at every level, and the viewport's count, from a node
// process of its own (its timings there are not used: the pairs below time it in turns).
Reference runSupercluster(size_t n) {
    Reference r;
    if (!fs::exists(nodeDir() / "node_modules" / "supercluster")) {
        r.error = "supercluster is not installed (scripts/install-deps)";
        return r;
    }
    auto file = pointsFile(n);
    int membersLevel = n <= 10000 ? 10 : -1;
    auto text = run("cd '" + nodeDir().string() + "' && node supercluster-bench.mjs '" + file.string() + "' 1 " +
                    std::to_string(membersLevel) + " '" + viewportJson() + "' 8");
    auto j = kit::json::parse(text);
    if (!j) {
        r.error = "node gave no answer";
        return r;
    }
    r.viewport = (*j)["viewport"].get<size_t>();
    r.levels = std::move((*j)["levels"]);
    return r;
}

// The clusters supercluster makes, once per size, for the equality check.
const Reference& reference(size_t n) {
    static std::map<size_t, Reference> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    return cache[n] = runSupercluster(n);
}

// Our clusters against supercluster's, level by level.
std::string compare(const kit::ClusterIndex& idx, const Reference& ref) {
    for (int z = 0; z <= 21; ++z) {
        auto ours = idx.items(z);
        const auto& theirs = ref.levels[size_t(z)];
        if (ours.size() != theirs.size())
            return "level " + std::to_string(z) + ": " + std::to_string(ours.size()) + " items, supercluster " +
                   std::to_string(theirs.size());
        struct Key {
            int count;
            double lat, lng;
            std::vector<int> members;
        };
        std::vector<Key> a, b;
        for (auto& o : ours) {
            auto m = o.members;
            std::sort(m.begin(), m.end());
            a.push_back({o.count, o.coordinate.latitude, o.coordinate.longitude, m});
        }
        for (auto& t : theirs) {
            std::vector<int> m;
            if (t.contains("members"))
                for (auto& x : t["members"]) m.push_back(x.get<int>());
            b.push_back({t["count"].get<int>(), t["lat"].get<double>(), t["lng"].get<double>(), m});
        }
        auto order = [](const Key& x, const Key& y) {
            return std::tie(x.count, x.lat, x.lng) < std::tie(y.count, y.lat, y.lng);
        };
        std::sort(a.begin(), a.end(), order);
        std::sort(b.begin(), b.end(), order);
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].count != b[i].count || std::abs(a[i].lat - b[i].lat) > 1e-6 ||
                std::abs(a[i].lng - b[i].lng) > 1e-6)
                return "level " + std::to_string(z) + ": a cluster differs";
            if (!b[i].members.empty() && a[i].members != b[i].members)
                return "level " + std::to_string(z) + ": members differ";
        }
    }
    return "";
}

void BM_ClusterLoad(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    auto pts = points(n);
    const auto& ref = reference(n);
    kit::ClusterIndex idx;
    idx.load(pts);
    if (ref.error.empty()) {
        if (auto diff = compare(idx, ref); !diff.empty()) state.SkipWithError(("not as supercluster: " + diff).c_str());
    }
    for (auto _ : state) {
        kit::ClusterIndex i;
        i.load(pts);
        benchmark::DoNotOptimize(i.itemCount(0));
    }
}

// Ours in turns with supercluster kept running in node (tools/node/supercluster-bench.mjs serve,
// bench/KeptPeer.h), the same points loaded and warmed up there first (its JIT compiles the hot
// code, as a running map's would be): the medians of both sides, in wall and CPU time. A turn is
// several loads or queries of one side, its figures their mean.
bench::KeptPeer* superclusterPeer() {
    static std::unique_ptr<bench::KeptPeer> peer;
    if (!peer && fs::exists(nodeDir() / "node_modules" / "supercluster"))
        peer = std::make_unique<bench::KeptPeer>(
            std::vector<std::string>{"node", (nodeDir() / "supercluster-bench.mjs").string(), "serve"});
    return peer.get();
}

// The points of size `n` loaded by the node peer as its set "N"; false when it could not.
bool superclusterPrepared(bench::KeptPeer& peer, size_t n) {
    static std::map<size_t, bool> prepared;
    auto it = prepared.find(n);
    if (it != prepared.end()) return it->second;
    const auto answer = peer.ask("prepare " + std::to_string(n) + " " + pointsFile(n).string() + " " + viewportJson() +
                                 " " + std::to_string(int(viewport().zoom)));
    return prepared[n] = answer == "ready";
}

void clusterPair(benchmark::State& state, bool load, bool oursRow) {
    const size_t n = size_t(state.range(0));
    bench::KeptPeer* peer = superclusterPeer();
    if (!peer) return state.SkipWithError("supercluster is not installed (scripts/install-deps)");
    if (!superclusterPrepared(*peer, n)) return state.SkipWithError("node could not load the points");
    const auto pts = points(n);
    const int each = load ? (n <= 150 ? 100 : n <= 10000 ? 3 : 1) : 200;
    kit::ClusterIndex index;
    index.load(pts);
    const Viewport v = viewport();
    size_t got = 0;
    auto ours = [&] {
        return bench::timeEachInProcess(each, [&] {
            if (load) {
                kit::ClusterIndex i;
                i.load(pts);
                benchmark::DoNotOptimize(i.itemCount(0));
            } else {
                got = index.clusters(v.west, v.south, v.east, v.north, v.zoom).size();
                benchmark::DoNotOptimize(got);
            }
            return true;
        });
    };
    auto theirs = [&] {
        return peer->turn((load ? "load " : "query ") + std::to_string(n) + " " + std::to_string(each));
    };
    bench::pairRow(state, (load ? "load/" : "query/") + std::to_string(n), oursRow, ours, theirs, 2);
    state.counters["each_turn"] = each;
}
void BM_ClusterLoadInTurns(benchmark::State& state) {
    clusterPair(state, true, true);
}
void BM_SuperclusterLoad(benchmark::State& state) {
    clusterPair(state, true, false);
}
void BM_ClusterQueryInTurns(benchmark::State& state) {
    clusterPair(state, false, true);
}
void BM_SuperclusterQuery(benchmark::State& state) {
    clusterPair(state, false, false);
}

void BM_ClusterQuery(benchmark::State& state) {
    kit::ClusterIndex idx;
    idx.load(points(size_t(state.range(0))));
    Viewport v = viewport();
    const auto& ref = reference(size_t(state.range(0)));
    size_t got = 0;
    for (auto _ : state) {
        got = idx.clusters(v.west, v.south, v.east, v.north, v.zoom).size();
        benchmark::DoNotOptimize(got);
    }
    if (ref.error.empty() && got != ref.viewport) state.SkipWithError("the viewport holds a different number of items");
    state.counters["items"] = double(got);
}

// Ours alone (checked against supercluster's clusters where node has it), then each size's pair.
void registerClustering() {
    for (int n : {150, 10000, 100000}) {
        benchmark::RegisterBenchmark("BM_ClusterLoad", BM_ClusterLoad)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
        for (auto fn : {BM_ClusterLoadInTurns, BM_SuperclusterLoad})
            benchmark::RegisterBenchmark(fn == BM_SuperclusterLoad ? "BM_SuperclusterLoad" : "BM_ClusterLoadInTurns",
                                         fn)
                ->Arg(n)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(n >= 100000 ? 10 : 20);
    }
    for (int n : {150, 10000, 100000}) {
        benchmark::RegisterBenchmark("BM_ClusterQuery", BM_ClusterQuery)->Arg(n)->Unit(benchmark::kMicrosecond);
        for (auto fn : {BM_ClusterQueryInTurns, BM_SuperclusterQuery})
            benchmark::RegisterBenchmark(fn == BM_SuperclusterQuery ? "BM_SuperclusterQuery" : "BM_ClusterQueryInTurns",
                                         fn)
                ->Arg(n)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(30);
    }
}
const bool clusteringRegistered = (registerClustering(), true);

// The places server.
struct Server {
    std::map<std::string, std::string> env;
    fs::path dir;
    bool ours = false;
    ~Server() {
        if (ours)
            run("'" + (fs::path(UMBRA_SOURCE_DIR) / "scripts" / "places-server").string() + "' stop '" + dir.string() +
                "'");
    }
};
Server& server() {
    static Server s = [] {
        Server s;
        const char* given = std::getenv("UMBRASCOPE_PLACES_DIR");
        s.dir = given ? fs::path(given) : workDir() / "server";
        if (!given) {
            s.ours = true;
            run("'" + (fs::path(UMBRA_SOURCE_DIR) / "scripts" / "places-server").string() + "' start '" +
                s.dir.string() + "' >/dev/null 2>&1");
        }
        std::ifstream in(s.dir / "env");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("export ", 0) == 0) line = line.substr(7);
            auto eq = line.find('=');
            if (eq != std::string::npos) s.env[line.substr(0, eq)] = line.substr(eq + 1);
        }
        if (!s.env.empty()) {
            kit::BackendClient::initialize([&](kit::BackendConfiguration& c) {
                c.server = s.env["UMBRASCOPE_BACKEND_SERVER"];
                c.applicationId = s.env["UMBRASCOPE_BACKEND_APPLICATION_ID"];
                c.clientKey = s.env["UMBRASCOPE_BACKEND_CLIENT_KEY"];
            });
            MyLocation::registerSubclass();
        }
        return s;
    }();
    return s;
}

kit::BackendQuery query(bool near) {
    auto q = kit::BackendQuery::forSubclass<MyLocation>().value();
    if (near) {
        q.whereNear("posic", {29.9584, -90.0644}, 1.8);
        q.setLimit(80);
    } else {
        q.whereWithinBox("posic", {29.95, -90.075}, {29.967, -90.054});
        q.setLimit(150);
    }
    return q;
}

// A server just started answers its first queries slower (its JIT, the database's caches): both
// kinds are asked a while before the first timed row, so that no row pays for the warm-up.
void warmUpServer() {
    static bool warm = [] {
        for (int i = 0; i < 100; ++i) {
            (void)query(true).find();
            (void)query(false).find();
        }
        return true;
    }();
    (void)warm;
}

// Ours against curl, in turns (bench/Pair.h) so that the server's drift between rows falls on
// both. A turn of ours asks kBatch times and gives the mean; a turn of curl is one process that
// asks for the same URL kBatch + 1 times in a row on one kept-alive connection and gives the mean
// of the transfers' time_total, the first (which opens the connection) left out. curl's CPU time
// cannot be told apart from its start, so its row has none.
constexpr int kBatch = 20;

std::string curlCommand(bool near) {
    auto& env = server().env;
    auto url = query(near).url().value();
    std::string cmd =
        "curl -sf -w '%{time_total}\\n' -H 'X-Parse-Application-Id: " + env["UMBRASCOPE_BACKEND_APPLICATION_ID"] +
        "' -H 'X-Parse-Client-Key: " + env["UMBRASCOPE_BACKEND_CLIENT_KEY"] + "'";
    for (int i = 0; i <= kBatch; ++i) cmd += " -o /dev/null '" + url + "'";
    return cmd;
}

std::optional<bench::Turn> curlBatch(const std::string& cmd) {
    std::istringstream out(run(cmd));
    std::vector<double> times;
    for (double t; out >> t;) times.push_back(t);
    if (times.size() != size_t(kBatch) + 1) return std::nullopt;
    bench::Turn turn;
    for (size_t i = 1; i < times.size(); ++i) turn.ms += times[i] * 1e3 / kBatch;
    turn.cpuMs = -1;
    return turn;
}

void curlPair(benchmark::State& state, bool near, bool oursRow) {
    if (server().env.empty()) {
        state.SkipWithError("no places server (scripts/places-server)");
        return;
    }
    warmUpServer();
    const auto q = query(near);
    const auto cmd = curlCommand(near);
    size_t got = 0;
    bench::pairRow(
        state, near ? "near_curl" : "box_curl", oursRow,
        [&] {
            return bench::timeEachInProcess(kBatch, [&] {
                auto r = q.find();
                got = r ? r->size() : 0;
                return got > 0;
            });
        },
        [&] { return curlBatch(cmd); }, 2);
    if (oursRow && got) state.counters["objects"] = double(got);
}
void BM_NearQuery(benchmark::State& s) {
    curlPair(s, true, true);
}
void BM_CurlNear(benchmark::State& s) {
    curlPair(s, true, false);
}
void BM_BoxQuery(benchmark::State& s) {
    curlPair(s, false, true);
}
void BM_CurlBox(benchmark::State& s) {
    curlPair(s, false, false);
}
// The same request from this process through libcurl, on one handle kept alive between queries,
// with the reply's JSON read as any client of the service must before it can use the places
// (ours also makes an object of each): the same work as ours, less the objects. Ours and this
// peer run in turns (bench/Pair.h), so that the server's drift falls on both.
struct LibcurlPlaces {
    bench::KeptCurl curl;
    explicit LibcurlPlaces(bool near)
        : curl(query(near).url().value(),
               {"X-Parse-Application-Id: " + server().env["UMBRASCOPE_BACKEND_APPLICATION_ID"],
                "X-Parse-Client-Key: " + server().env["UMBRASCOPE_BACKEND_CLIENT_KEY"], "Accept: application/json"}) {}
    bool ask() {
        if (!curl.perform()) return false;
        auto reply = nlohmann::json::parse(curl.reply(), nullptr, false);
        auto results = reply.is_object() ? reply.find("results") : reply.end();
        benchmark::DoNotOptimize(reply);
        return results != reply.end() && results->is_array() && !results->empty();
    }
};
void libcurlPair(benchmark::State& state, bool near, bool oursRow) {
    if (server().env.empty()) {
        state.SkipWithError("no places server (scripts/places-server)");
        return;
    }
    warmUpServer();
    static LibcurlPlaces nearPeer(true), boxPeer(false);
    LibcurlPlaces& peer = near ? nearPeer : boxPeer;
    const auto q = query(near);
    bench::pairRow(
        state, near ? "near" : "box", oursRow,
        [&] {
            return bench::timeInProcess([&] {
                auto r = q.find();
                return r && !r->empty();
            });
        },
        [&] { return bench::timeInProcess([&] { return peer.ask(); }); }, 10);
}
void BM_NearQueryInTurns(benchmark::State& s) {
    libcurlPair(s, true, true);
}
void BM_LibcurlNear(benchmark::State& s) {
    libcurlPair(s, true, false);
}
void BM_BoxQueryInTurns(benchmark::State& s) {
    libcurlPair(s, false, true);
}
void BM_LibcurlBox(benchmark::State& s) {
    libcurlPair(s, false, false);
}

// Interleaved: each query beside curl's and libcurl's.
BENCHMARK(BM_NearQuery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CurlNear)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_NearQueryInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_LibcurlNear)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_BoxQuery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CurlBox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_BoxQueryInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_LibcurlBox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The map screen with 150 places, answered by a service that needs no server.
struct FixedService : NearbyPlacesServiceType {
    std::vector<PlacePtr> places;
    void getLocationsNear(const kit::CoordinateRegion&, PlacesCompletion c) override { c(places, std::nullopt); }
    void getLocationsInRegion(const std::map<std::string, bool>&, const kit::CoordinateRegion&,
                              PlacesCompletion c) override {
        c(places, std::nullopt);
    }
};

struct MapScene {
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<MapHostingController> host;
};
MapScene& mapScene() {
    static MapScene scene = [] {
        kit::RunLoop::main().adoptCurrentThread();
        kit::RunLoop::main().setClock(std::make_shared<kit::ManualClock>(1e9));
        kit::Device::current().scale = 2;
        ::setenv("UMBRASCOPE_LOCATION_LATITUDE", "29.9584", 1);
        ::setenv("UMBRASCOPE_LOCATION_LONGITUDE", "-90.0644", 1);
        ::setenv("UMBRASCOPE_LOCATION_AUTHORIZATION", "whenInUse", 1);
        auto service = std::make_shared<FixedService>();
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> d(-0.004, 0.004);
        const char* tech[] = {"LTE", "UMTS", "GSM", "NR"};
        for (int i = 0; i < 150; ++i)
            service->places.push_back(std::make_shared<Place>(kit::Coordinate{29.9584 + d(rng), -90.0644 + d(rng)},
                                                              "New Orleans-House " + std::to_string(i), tech[i % 4]));
        MapScene s;
        s.window = kit::Window::make();
        s.window->setFrame({0, 0, 390, 844});
        s.host = std::make_shared<MapHostingController>(service);
        s.window->setRootViewController(s.host);
        s.window->makeKeyAndVisible();
        s.window->layoutIfNeeded();
        kit::RunLoop::main().advance(2);
        return s;
    }();
    return scene;
}

void BM_MapFullRedraw(benchmark::State& state) {
    auto& s = mapScene();
    kit::Renderer renderer;
    renderer.setScale(2.0);
    for (auto _ : state) {
        renderer.purge();
        benchmark::DoNotOptimize(renderer.update(*s.window).data());
    }
    state.counters["markers"] = double(s.host->rootView()->map().markerViews().size());
    state.counters["places"] = double(s.host->rootView()->placesViewModel()->places->size());
}
BENCHMARK(BM_MapFullRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One frame of the markers' pulse: the clock moves one frame on, the rings are drawn again.
void BM_MapPulseFrame(benchmark::State& state) {
    auto& s = mapScene();
    kit::Renderer renderer;
    renderer.setScale(2.0);
    renderer.update(*s.window);
    for (auto _ : state) {
        state.PauseTiming();
        kit::RunLoop::main().advance(1.0 / 30);
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.update(*s.window).data());
    }
}
BENCHMARK(BM_MapPulseFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
