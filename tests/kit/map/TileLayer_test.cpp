#include "kit/map/TileLayer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "CraftedPng.h"
#include "LoopbackServer.h"
#include "OtherUsersHome.h"
#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/gfx/Image.h"

using namespace kit;

namespace {
std::string pngTile(Color color = Color::rgb255(200, 40, 40)) {
    auto made = Canvas::create(256, 256, 1);
    Canvas& canvas = made.value();
    GraphicsContext ctx(canvas);
    ctx.fillAll(color);
    auto dir = std::filesystem::temp_directory_path() / ("umbra-tile-" + std::to_string(::getpid()) + ".png");
    (void)canvas.writePng(dir);
    std::ifstream in(dir, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(dir);
    return bytes;
}
}  // namespace

class TileLayerTest : public test::KitTest {};

// Good tiles are drawn and cached; broken ones are reported, never cached, and the rest still load.
TEST_F(TileLayerTest, LoadsCachesAndReportsBrokenTiles) {
    test::TempDir cache;
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    test::LoopbackServer server;
    const std::string png = pngTile();
    std::atomic<int> requests{0};
    std::string agent;
    server.server.Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        ++requests;
        agent = req.get_header_value("User-Agent");
        if (req.matches[2] == "0")
            res.set_content(png, "image/png");
        else if (req.matches[2] == "1")
            res.set_content("not a picture", "image/png");
        else
            res.status = 404;
    });
    server.start();
    int loaded = 0;
    std::vector<std::string> failures;
    auto layer = std::make_shared<TileLayer>(
        server.url("/tiles/{z}/{x}/{y}.png"), [&] { ++loaded; },
        [&](const Error& e) { failures.push_back(e.description); });
    EXPECT_EQ(layer->urlFor(3, 4, 5), server.url("/tiles/3/4/5.png"));
    // Links planted where the good tile's temporary file could go (the old fixed name and the
    // next names of this process) are never written through.
    const auto tileDir = TileLayer::cacheDir() / "2" / "0";
    std::filesystem::create_directories(tileDir);
    std::ofstream(cache.path() / "victim") << "keep me";
    auto probe = createTemporaryFile(cache.path(), "probe", "");
    ASSERT_TRUE(probe);
    ::close(probe->fd);
    const std::string probeName = probe->path.filename().string();
    const unsigned next = static_cast<unsigned>(std::stoul(probeName.substr(probeName.rfind('-') + 1))) + 1;
    std::filesystem::create_symlink(cache.path() / "victim", tileDir / "1.tile.part");
    for (const char* suffix : {".part", ".tmp"})
        for (unsigned n = 0; n < next + 8; ++n)
            std::filesystem::create_symlink(
                cache.path() / "victim",
                tileDir / (".1.tile." + std::to_string(::getpid()) + "-" + std::to_string(n) + suffix));
    auto made = Canvas::create(512, 256, 1);
    Canvas& canvas = made.value();
    auto draw = [&] {
        GraphicsContext ctx(canvas);
        // Zoom 2: tiles 0..2 of row 1 in view.
        double t = kMapWorldSize / 4;
        layer->draw(ctx, {0, t, 2.5 * t, t}, 640, 256, 2);
    };
    draw();
    EXPECT_LE(layer->inFlight(), size_t(TileLayer::kMaxInFlight));
    RunLoop::main().runUntil([&] { return loaded + failures.size() >= 3; }, 10);
    EXPECT_EQ(loaded, 1);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(std::find(failures.begin(), failures.end(), "The tile server answered HTTP 404") != failures.end());
    EXPECT_EQ(agent.rfind("Umbrascope/", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(TileLayer::cacheDir() / "2" / "0" / "1.tile"));
    EXPECT_FALSE(std::filesystem::exists(TileLayer::cacheDir() / "2" / "1" / "1.tile"));
    {
        std::ifstream victim(cache.path() / "victim");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(victim)), {}), "keep me");
    }
    draw();
    EXPECT_EQ(canvas.pixel(10, 10).r > 0.7, true);  // the good tile is drawn
    // A new layer finds the good tile in the cache, without asking the server.
    int before = requests;
    int loaded2 = 0;
    auto again = std::make_shared<TileLayer>(
        server.url("/tiles/{z}/{x}/{y}.png"), [&] { ++loaded2; }, nullptr);
    {
        GraphicsContext ctx(canvas);
        double t = kMapWorldSize / 4;
        again->draw(ctx, {0, t, 0.5 * t, t}, 128, 256, 2);
    }
    RunLoop::main().runUntil([&] { return loaded2 >= 1; }, 10);
    EXPECT_EQ(loaded2, 1);
    EXPECT_EQ(requests, before);
    ::unsetenv("XDG_CACHE_HOME");
}

// A tile larger than a tile, or one claiming far more pixels than its bytes can hold, is refused
// before its pixels are made: the process is no larger once the tiles have failed.
TEST_F(TileLayerTest, CraftedTilesAreRefusedAndLeaveNothingHeld) {
    test::TempDir cache;
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    std::vector<uint8_t> huge = test::pngSignature();
    test::pngChunk(huge, "IHDR", test::pngHeaderFields(16384, 16384));
    test::pngChunk(huge, "IDAT", test::deflated({0, 0, 0, 0}));
    test::pngChunk(huge, "IEND", {});
    const std::vector<uint8_t> large = test::flatGreyPng(1024, 1024);
    test::LoopbackServer server;
    server.server.Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        const auto& bytes = req.matches[2] == "0" ? huge : large;
        res.set_content(std::string(bytes.begin(), bytes.end()), "image/png");
    });
    server.start();
    std::vector<std::string> failures;
    int loaded = 0;
    auto layer = std::make_shared<TileLayer>(
        server.url("/tiles/{z}/{x}/{y}.png"), [&] { ++loaded; },
        [&](const Error& e) { failures.push_back(e.description); });
    auto made = Canvas::create(256, 128, 1);
    const int64_t atRest = test::residentBytes();
    {
        GraphicsContext ctx(made.value());
        const double t = kMapWorldSize / 4;
        layer->draw(ctx, {0, t, 1.5 * t, t}, 384, 256, 2);  // zoom 2: tiles 0 and 1 of row 1
    }
    RunLoop::main().runUntil([&] { return loaded + failures.size() >= 2; }, 10);
    EXPECT_EQ(loaded, 0);
    ASSERT_EQ(failures.size(), 2u);
    for (const char* says :
         {"16384 x 16384 px is too large (at most 512 px", "1024 x 1024 px is too large (at most 512 px"})
        EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [&](const std::string& f) {
            return f.find(says) != std::string::npos;
        })) << says;
    if (test::kResidentBytesMeaningful) {
        EXPECT_LT(test::residentBytes() - atRest, int64_t(64) << 20);
    }
    EXPECT_FALSE(std::filesystem::exists(TileLayer::cacheDir() / "2" / "0" / "1.tile"));
    ::unsetenv("XDG_CACHE_HOME");
}

// Over its size limit the cache drops its oldest tiles, and only tiles: files of any other name
// or place under the cache folder (a user's notes, a link, a file beside the tiles) stay.
TEST_F(TileLayerTest, TheCacheTrimsOnlyItsOwnTiles) {
    test::TempDir cache;
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    test::LoopbackServer server;
    const std::string png = pngTile();
    server.server.Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)",
                      [&](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
    server.start();
    const auto dir = TileLayer::cacheDir();
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    const std::vector<std::filesystem::path> kept{dir / "notes.txt", dir / "2" / "0" / "README",
                                                  dir / "2" / "0" / "7.tile.bak", dir / "x" / "0" / "1.tile",
                                                  dir / "9.tile"};
    for (const auto& f : kept) {
        std::filesystem::create_directories(f.parent_path());
        std::ofstream(f) << std::string(4096, 'u');
        std::filesystem::last_write_time(f, old);
    }
    const auto oldTile = dir / "5" / "5" / "5.tile";
    std::filesystem::create_directories(oldTile.parent_path());
    std::ofstream(oldTile) << png;
    std::filesystem::last_write_time(oldTile, old);
    std::filesystem::create_symlink(dir / "notes.txt", dir / "5" / "5" / "6.tile");

    int loaded = 0;
    auto layer = std::make_shared<TileLayer>(
        server.url("/tiles/{z}/{x}/{y}.png"), [&] { ++loaded; }, nullptr);
    layer->setCacheLimit(png.size() + 1);  // room for one tile
    auto made = Canvas::create(256, 256, 1);
    {
        GraphicsContext ctx(made.value());
        const double t = kMapWorldSize / 4;
        layer->draw(ctx, {0, t, 0.5 * t, t}, 128, 256, 2);  // the tile 2/0/1
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return loaded >= 1; }, 10));
    EXPECT_TRUE(std::filesystem::exists(dir / "2" / "0" / "1.tile"));
    EXPECT_FALSE(std::filesystem::exists(oldTile)) << "the oldest tile goes";
    for (const auto& f : kept) EXPECT_EQ(std::filesystem::file_size(f), 4096u) << f;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "5" / "5" / "6.tile"));
    ::unsetenv("XDG_CACHE_HOME");
}

// Root run with --home on another user's folder: the tile cache there (DIR/cache/tiles) is not
// used at all (the folder is one that user can change: named on the console, and every tile is
// fetched). Where that user's links are kept in a folder of root's, the cache is read, written
// and trimmed by the link rule: a tile that is their link to a picture of root's is not drawn (it
// is named on the console and fetched again); a cache folder that is their link to a folder of
// root's gets no tile and loses none.
TEST_F(TileLayerTest, RootRunningForAnotherUsersHomeCachesNoTileThroughTheirLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make links of another user's";
    ::unsetenv("XDG_CACHE_HOME");
    test::LoopbackServer server;
    const std::string png = pngTile();  // red
    server.server.Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)",
                      [&](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
    server.start();
    struct Row {
        const char* what;
        std::function<void(const test::OtherUsersHome&)> plant;
    };
    const std::vector<Row> rows = {
        {"a tile that is their link to a picture of root's",
         [](const test::OtherUsersHome& h) {
             std::ofstream(h.roots() / "picture.png", std::ios::binary) << pngTile(Color::rgb255(20, 40, 200));
             h.link("cache/tiles/2/0/1.tile", h.roots() / "picture.png");
         }},
        {"the cache folder is their link to a folder of root's",
         [](const test::OtherUsersHome& h) { h.link("cache", h.roots()); }},
    };
    using Home = test::OtherUsersHome;
    for (const auto& row : rows)
        for (const auto owner : {Home::Owner::OtherUser, Home::Owner::Root}) {
            const bool theirs = owner == Home::Owner::OtherUser;
            SCOPED_TRACE(std::string(row.what) + (theirs ? " (their home)" : " (their link in a folder of root's)"));
            Home other(owner);
            row.plant(other);
            Paths::setHome(other.home());
            ASSERT_EQ(TileLayer::cacheDir(), other.home() / "cache" / "tiles");
            const auto before = other.rootsFiles();
            const auto homeBefore = other.homeFiles();
            Console::shared().clear();
            int loaded = 0;
            auto layer = std::make_shared<TileLayer>(
                server.url("/tiles/{z}/{x}/{y}.png"), [&] { ++loaded; }, nullptr);
            layer->setCacheLimit(1);  // trimmed after each fetch
            auto made = Canvas::create(128, 128, 1);
            auto draw = [&] {
                GraphicsContext ctx(made.value());
                const double t = kMapWorldSize / 4;
                layer->draw(ctx, {0, t, 0.5 * t, 0.5 * t}, 128, 128, 2);  // the tile 2/0/1
            };
            draw();
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return loaded >= 1; }, 10));
            draw();
            EXPECT_GT(made.value().pixel(10, 10).r, 0.7) << "the server's tile, not root's picture";
            EXPECT_EQ(other.rootsFiles(), before);
            if (theirs) {
                EXPECT_EQ(other.homeFiles(), homeBefore);
            }
            bool named = false;
            for (const auto& line : Console::shared().lines())
                named = named || (line.rfind("Map tile cache: ", 0) == 0 &&
                                  line.find(theirs ? "is a folder another user can change"
                                                   : "belongs to another user") != std::string::npos);
            EXPECT_TRUE(named);
        }
    Paths::setHome(home());
}
