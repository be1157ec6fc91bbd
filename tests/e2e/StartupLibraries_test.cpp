// What starting the program costs: the heavy engines load when first used, not with the program,
// and the command answers a lone --help without loading the program at all.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "E2eSupport.h"

namespace {

// Everything a shell command prints on its standard output, and its exit status.
std::pair<std::string, int> capture(const std::string& command) {
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {out, -1};
    std::array<char, 4096> buf{};
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    return {out, ::pclose(p)};
}

TEST(StartupLibraries, HeavyEnginesAreNotLinkedIntoTheProgram) {
    // The loader's list of the program's libraries (LD_TRACE_LOADED_OBJECTS: it lists and stops).
    const std::string libs = capture("LD_TRACE_LOADED_OBJECTS=1 " UMBRASCOPE_BIN).first;
    ASSERT_NE(libs.find("libc.so"), std::string::npos) << libs;
    // WebKitGTK comes with the first web view; video through FFmpeg and pictures through the kit,
    // so OpenCV's video and image-file modules (with GDAL, HDF5, GDCM behind them) stay out.
    for (const char* heavy : {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libopencv_videoio",
                              "libopencv_imgcodecs", "libgdal", "libhdf5", "libgdcm", "libavdevice"})
        EXPECT_EQ(libs.find(heavy), std::string::npos) << heavy << " is loaded at start";
    // FFmpeg (with its codecs), SDL2, the model runner, the speech engines, sox, curl, sndfile and
    // PortAudio load with the first call into them, where the build made stubs of them.
    const bool lazy = UMBRA_LAZY_ENGINES;
    for (const char* engine : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample", "libx265",
                               "libSDL2", "libopencv_dnn", "libprotobuf", "libsox", "libespeak-ng", "libpocketsphinx",
                               "libsphinxbase", "libcurl", "libgnutls", "libsndfile", "libportaudio"}) {
        if (lazy) {
            EXPECT_EQ(libs.find(engine), std::string::npos) << engine << " is loaded at start";
        } else if (std::string(engine) == "libespeak-ng") {
            EXPECT_NE(libs.find(engine), std::string::npos) << "engines linked as usual, yet no " << engine;
        }
    }
}

#if UMBRA_WEB_ENGINE
TEST(StartupLibraries, TheWebModuleFindsEveryKitSymbolItNeedsInTheProgram) {
    // The module takes the kit from the program that loads it: each kit symbol it leaves undefined
    // must be among the program's exported ones, or loading it fails with the first web view.
    const std::string module = (std::filesystem::path(UMBRASCOPE_BIN).parent_path() / "umbrascope-web.so").string();
    auto needed = capture("nm -u --format=just-symbols '" + module + "' | grep 3kit");
    ASSERT_EQ(needed.second, 0) << "no kit symbols found in " << module;
    auto exported = capture("nm -D --defined-only --format=just-symbols '" UMBRASCOPE_BIN "'").first;
    std::set<std::string> have;
    std::istringstream in(exported);
    for (std::string s; std::getline(in, s);) have.insert(s);
    std::istringstream want(needed.first);
    int count = 0;
    for (std::string s; std::getline(want, s); ++count) EXPECT_TRUE(have.count(s)) << s << " is not in the program";
    EXPECT_GT(count, 10);
}
#endif

// Whether the loader reports loading the library during the run (LD_DEBUG=files in its output).
bool loadedDuring(const std::string& output, const std::string& library) {
    for (auto at = output.find("file=" + library + ".so"); at != std::string::npos;
         at = output.find("file=" + library + ".so", at + 1)) {
        const auto end = output.find('\n', at);
        if (output.substr(at, end - at).find("dynamically loaded") != std::string::npos) return true;
    }
    return false;
}

// A screen whose taps need an engine loads it on a worker as it opens, so that the first tap does
// not wait for it: each screen here opens and no tap on it comes, yet its engine is loaded, and
// not on the way there (on the manual clock the tour waits for that worker as for queued work).
TEST(StartupLibraries, AScreenLoadsTheEnginesOfItsTapsAsItOpens) {
    if (!UMBRA_LAZY_ENGINES) GTEST_SKIP() << "the engines are linked with the program";
    const auto models = std::filesystem::path(UMBRA_BINARY_DIR) / "testdata" / "pose";
    const std::string camera =
        "--camera '" + (models / "scene.png").string() + "' --pose-model '" + (models / "scene.onnx").string() + "'";
    struct Row {
        const char* screen;
        std::string way;   // the tour's steps to the screen
        std::string open;  // the step that opens it
        std::string args;
        const char* library;
    };
    const Row rows[] = {
        {"the EVP recorder (its export)", "wait 1\n", "tab 2\nwait 1\n", "", "libavformat"},
        // A still picture needs no media engine itself: the frames of a camera or a video do.
        {"the ghost camera (its frames)", "wait 2\n", "tap btSLS\nwait 1\n", camera, "libavformat"},
        {"the session talker (its words)", "wait 1\ntab 1\nwait 1\n", "tap buttonLeft\nwait 1\n", "", "libespeak-ng"},
        {"the question talker (its words)", "wait 1\ntab 1\nwait 1\n", "tap buttonRight\nwait 1\n", "", "libespeak-ng"},
    };
    for (const Row& row : rows) {
        for (bool opened : {false, true}) {
            SCOPED_TRACE(std::string(row.screen) + (opened ? ", opened" : ", on the way there"));
            kit::test::TempDir home;
            const auto script = home.path() / "tour.txt";
            std::ofstream(script) << row.way << (opened ? row.open : "") << "quit\n";
            const auto run = e2e::runProgram("--headless --clock manual --audio null --home '" + home.path().string() +
                                                 "' --script '" + script.string() + "' " + row.args,
                                             "LD_DEBUG=files");
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(loadedDuring(run.output, row.library), opened) << row.library;
        }
    }
}

TEST(StartupLibraries, TheCommandAnswersHelpAsTheProgramDoesAndOtherwiseRunsIt) {
    auto program = capture(UMBRASCOPE_BIN " --help");
    auto launcher = capture(UMBRASCOPE_LAUNCHER " --help");
    EXPECT_EQ(launcher.second, 0);
    EXPECT_EQ(launcher.first, program.first);
    EXPECT_NE(launcher.first.find("--headless"), std::string::npos);
    // The launcher's own libraries: the C library, nothing of the program's.
    auto libs = capture("LD_TRACE_LOADED_OBJECTS=1 " UMBRASCOPE_LAUNCHER).first;
    EXPECT_EQ(libs.find("libcairo"), std::string::npos) << libs;

    // Anything else is the program's: a bad option is refused by it, and a tour runs.
    auto bad = capture(UMBRASCOPE_LAUNCHER " --help --bogus 2>&1");
    EXPECT_NE(bad.second, 0);
    EXPECT_NE(bad.first.find("--bogus"), std::string::npos) << bad.first;
    kit::test::TempDir home;
    auto script = home.path() / "tour.txt";
    std::ofstream(script) << "log launched\n";
    auto tour = capture("UMBRASCOPE_AUDIO=null " UMBRASCOPE_LAUNCHER " --headless --clock manual --home '" +
                        home.path().string() + "' --script '" + script.string() + "' 2>&1");
    EXPECT_EQ(tour.second, 0) << tour.first;
    EXPECT_NE(tour.first.find("launched"), std::string::npos) << tour.first;
}

}  // namespace
