// Options and tours a person may get wrong: each is a clear error and a non-zero status, found
// before anything runs where possible; nothing waits for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

namespace fs = std::filesystem;

// A WAV file with a header and no frames.
// A mono 16-bit WAV of `frames` silent frames whose header says `rate` Hz.
void writeWav(const fs::path& file, std::uint32_t rate, std::uint32_t frames = 0) {
    // Writes the little-endian integers as raw host bytes. The fields are: the RIFF size, a
    // 16-byte fmt chunk for PCM mono at `rate` with 2-byte blocks of 16 bits, and then the data
    // chunk.
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The 36 counts the header bytes after this size field up to the data, and 2 bytes are added
    // per frame.
    u32(36 + frames * 2);
    out << "WAVEfmt ";
    u32(16);
    u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    out << "data";
    u32(frames * 2);
    // Each frame is a single zero sample.
    for (std::uint32_t i = 0; i < frames; ++i) u16(0);
}

TEST(BadInput, OptionsThatCannotBeHonouredStopTheStart) {
    kit::test::TempDir dir;
    const std::string d = dir.path().string();
    std::ofstream(dir.path() / "file.txt") << "not a folder, not a sound";
    std::ofstream(dir.path() / "broken.png") << "not a picture";
    // A header with no frames gives the "holds no sound" case.
    writeWav(dir.path() / "empty.wav", 8000);
    // There are 64 frames, so the file does hold sound and only the out-of-range rate can be the
    // reason it is refused.
    writeWav(dir.path() / "absurd-rate.wav", 2147483647, 64);
    fs::create_directories(dir.path() / "folder");
    // This folder stays empty, so when the sysfs root is pointed here no IIO magnetometer can be
    // found.
    fs::create_directories(dir.path() / "sysfs");
    // Opening a FIFO for reading blocks until a writer appears, so every FIFO case must be refused
    // from its file type alone.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
    std::ofstream(dir.path() / "tour.txt") << "log hello\n";
    // Every run is headless, on a manual clock with null audio, and uses its own home under the
    // temporary folder.
    const std::string base = "--headless --clock manual --audio null --home '" + d + "/home' ";
    const std::string tour = base + "--script '" + d + "/tour.txt' ";
    struct Case {
        std::string args;
        std::string says;
        std::string environment = "";
    };
    // Each case pairs an option value with a fragment of the expected message. Several cases reuse
    // one file for several options, so each option's own check is what gets tested. The third
    // field sets extra environment variables for that run.
    const std::vector<Case> cases{
        {tour + "--shots '" + d + "/file.txt'", "The shots folder " + d + "/file.txt is not a folder"},
        {base + "--script '" + d + "/folder'", "The tour script " + d + "/folder is a folder, not a file"},
        {tour + "--config '" + d + "/missing.json'", "The configuration file " + d + "/missing.json does not exist"},
        {tour + "--config '" + d + "/fifo.json'", "fifo.json is not a regular file"},
        {"--headless --home ''", "The option --home needs a value"},
        {"--home --headless", "The option --home needs a value"},
        {tour + "--audio loud", "--audio must be null, null-fast, capture, device or record:FILE.wav, not loud"},
        {tour + "--locale xx_QQ", "--locale must be a language and region such as en_US, not xx_QQ"},
        {tour + "--locale en_us", "--locale must be"},
        {tour + "--magnetometer compass", "--magnetometer: unknown magnetometer \"compass\""},
        {tour + "--magnetometer iio",
         "Magnetometer: there is no IIO magnetometer under " + d + "/sysfs/bus/iio/devices",
         "UMBRASCOPE_MAGNETOMETER_SYSFS_ROOT='" + d + "/sysfs'"},
        {tour + "--magnetometer 'replay:" + d + "/missing.csv'",
         "Magnetometer: cannot open the magnetometer recording"},
        {tour + "--microphone '" + d + "/missing.wav'", "The microphone file " + d + "/missing.wav cannot be used"},
        {tour + "--microphone '" + d + "/file.txt'", "The microphone file " + d + "/file.txt cannot be used"},
        {tour + "--microphone '" + d + "/empty.wav'", "The microphone file " + d + "/empty.wav holds no sound"},
        {tour + "--microphone '" + d + "/absurd-rate.wav'",
         "The microphone file " + d +
             "/absurd-rate.wav cannot be used: The file “absurd-rate.wav” couldn’t be opened because its sample rate "
             "of 2147483647 Hz is not between 1000 and 768000 Hz."},
        {tour + "--microphone '" + d + "/fifo.json'",
         "fifo.json” couldn’t be opened because it is not a regular file (a FIFO)"},
        {tour + "--camera '" + d + "/missing.mp4'", "The camera source " + d + "/missing.mp4 does not exist"},
        {tour + "--camera '" + d + "/folder'", "The camera source " + d + "/folder is a folder"},
        {tour + "--camera '" + d + "/fifo.json'", "The camera source " + d + "/fifo.json is not a regular file"},
        {tour + "--camera '" + d + "/file.txt'",
         "The camera source " + d + "/file.txt is not a video that can be read"},
        {tour + "--camera '" + d + "/broken.png'",
         "The camera source " + d + "/broken.png is not a picture that can be read"},
    };
    for (const auto& c : cases) {
        auto run = e2e::runProgram(c.args, c.environment);
        EXPECT_NE(run.status, 0) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
        // The tour only logs "hello", so finding that word would mean the run got past option
        // checking.
        EXPECT_EQ(run.output.find("hello"), std::string::npos) << c.args;  // the tour never ran
    }
    // An invalid locale never reaches the settings as the saved region.
    EXPECT_FALSE(fs::exists(dir.path() / "home/config/defaults.json"));
}

// A tour, or an interface file, that is a device, a FIFO or a link to one ends the run at once
// with a message naming it and status 1 (never waited on, read without end, or an abort).
TEST(BadInput, ToursAndInterfaceFilesThatAreNoFilesEndWithAMessage) {
    kit::test::TempDir dir;
    const std::string d = dir.path().string();
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.txt").c_str(), 0600), 0);
    // Reading through this link would never reach an end, so the program has to look at what the
    // link points to.
    fs::create_symlink("/dev/zero", dir.path() / "zero.txt");
    // Interface files in a resource folder of their own: the main file far too large, or naming
    // a scene file that is a link to /dev/zero or a FIFO. (A link or a FIFO in a resource folder
    // is no resource: the program's own file is found in its place.)
    auto interfaceFolder = [&](const std::string& name, const std::function<void(const fs::path&)>& plant) {
        const fs::path folder = dir.path() / name / "interface";
        fs::create_directories(folder / "scenes");
        std::ofstream(folder / "Main.json")
            << R"({"name": "Main", "initial": "splash", "scenes": ["scenes/splash.json"]})";
        plant(folder);
        return "UMBRASCOPE_RESOURCES='" + (dir.path() / name).string() + "'";
    };
    const std::string mainHuge = interfaceFolder(
        "main-huge", [](const fs::path& f) { ASSERT_EQ(::truncate((f / "Main.json").c_str(), 64 << 20), 0); });
    const std::string sceneZero = interfaceFolder(
        "scene-zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f / "scenes/splash.json"); });
    const std::string sceneFifo = interfaceFolder(
        "scene-fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "scenes/splash.json").c_str(), 0600), 0); });
    const std::string base = "--headless --clock manual --audio null --home '" + d + "/home' ";
    const std::string tour = base + "--script '" + d + "/tour.txt' ";
    // The tour is written after the command strings are built, which is fine because no run starts
    // before the loop.
    std::ofstream(dir.path() / "tour.txt") << "log hello\n";
    struct Case {
        std::string args;
        std::string says;
        std::string environment = "";
    };
    const std::vector<Case> cases{
        {base + "--script /dev/zero", "The tour script /dev/zero is not a regular file (a device)"},
        {base + "--script '" + d + "/zero.txt'", "The tour script " + d + "/zero.txt is not a regular file (a device)"},
        {base + "--script '" + d + "/fifo.txt'", "The tour script " + d + "/fifo.txt is not a regular file (a FIFO)"},
        {tour, "/main-huge/interface/Main.json: is too large (67108864 bytes; at most 4194304 are read)", mainHuge},
        {tour,
         "/scene-zero/interface/scenes/splash.json (named by " + d +
             "/scene-zero/interface/Main.json): is not a regular file (a device)",
         sceneZero},
        {tour,
         "/scene-fifo/interface/scenes/splash.json (named by " + d +
             "/scene-fifo/interface/Main.json): is not a regular file (a FIFO)",
         sceneFifo},
    };
    for (const auto& c : cases) {
        auto run = e2e::runProgram(c.args, c.environment);
        // Exactly 1, rather than merely non-zero, and no "Fatal error" text: the program must end
        // through its own message and not by crashing.
        EXPECT_EQ(run.status, 1) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
        EXPECT_EQ(run.output.find("Fatal error"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("hello"), std::string::npos) << c.args;  // the tour never ran
    }
}

TEST(BadInput, BadTourLinesAreErrorsAndCrlfToursAreRead) {
    kit::test::TempDir home;
    // CRLF line ends throughout: the good lines still work.
    const std::vector<std::string> lines{
        "log start",       "wait inf",       "wait 1e9", "wait -5", "wait nan",        "wait 0.5", "drag 1 2 3 4 1e9",
        "drag 1 2 3 4 -1", "drag 1 2 nan 4", "tab 99",   "tab x",   "rotate sideways", "tap",      "tab 1",
        "log end"};
    std::string script;
    // Each line ends in "\r\n", so a valid line such as "tab 1" must still parse with the carriage
    // return present.
    for (const auto& l : lines) script += l + "\r\n";
    auto run = e2e::runTour(home.path(), script);
    // The malformed lines make the whole run end with status 1, yet the valid lines around them
    // still run.
    EXPECT_EQ(run.status, 1) << run.output;
    // Every error is reported as "<tour path>:<line>: <message>".
    const std::string at = (home.path() / "tour.txt").string() + ":";
    const std::vector<std::pair<int, std::string>> errors{
        {2, "wait SECONDS: \"inf\" is not a number of seconds from 0 to 3600"},
        {3, "wait SECONDS: \"1e9\" is not a number of seconds from 0 to 3600"},
        {4, "wait SECONDS: \"-5\" is not a number"},
        {5, "wait SECONDS: \"nan\" is not a number"},
        {7, "drag X1 Y1 X2 Y2 [SECONDS]: \"1e9\" is not a number of seconds"},
        {8, "drag X1 Y1 X2 Y2 [SECONDS]: \"-1\" is not a number of seconds"},
        {9, "drag X1 Y1 X2 Y2 [SECONDS]: \"nan\" is not a number"},
        {10, "tab N: \"99\" is not an index from 0 to"},
        {11, "tab N: \"x\" is not an index"},
        {12, "rotate \"sideways\" is not one of left|right|portrait"},
        {13, "tap NAME or tap X Y"},
    };
    for (const auto& [line, says] : errors)
        EXPECT_NE(run.output.find(at + std::to_string(line) + ": " + says), std::string::npos)
            << line << ": " << says << "\n"
            << run.output;
    // The good lines ran, and nothing else failed.
    EXPECT_NE(run.output.find("start"), std::string::npos);
    EXPECT_NE(run.output.find("end"), std::string::npos);
    int failures = 0;
    // Counts every occurrence of the tour-path prefix. It must equal the eleven expected errors,
    // so no valid line was reported as failing.
    for (std::size_t p = 0; (p = run.output.find(at, p)) != std::string::npos; ++p) ++failures;
    EXPECT_EQ(failures, static_cast<int>(errors.size())) << run.output;
}

}  // namespace
