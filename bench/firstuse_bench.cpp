// What the first use of an engine costs in a fresh process: the first word spoken, the first
// export and the first camera frame, with the engines loaded by their first call (as the
// program builds them) against linked as usual, the two run in turns (bench/Pair.h). Each turn
// starts firstuse_probe anew and takes the time it reports for the first use alone.
//
// Three rows a use: "<use>" is the use with nothing done ahead; "<use>_after_open" opens the
// use's screen first, which loads the engines ahead on a worker as the program's screens do, and
// times the use from a tap 0.3 s later (the screen transition's time: the camera asks for its
// first frame then, and no tap lands on a pushed screen sooner); "<use>_at_open" taps at once,
// while that load is still in progress.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>

#include "Command.h"
#include "Pair.h"
#include "RunDir.h"
#include "kit/audio/AudioBuffer.h"
#include "kit/audio/AudioFile.h"

namespace {

const std::filesystem::path& inputs() {
    static const std::filesystem::path dir = [] {
        auto d = bench::makeRunDir("firstuse");
        // One second of a 440 Hz tone to export, and one second of video to take a frame from.
        kit::AudioPCMBuffer tone(kit::AudioFormat{44100, 1}, 44100);
        for (int i = 0; i < 44100; ++i) tone.channelData(0)[i] = 0.5f * std::sin(2 * M_PI * 440 * i / 44100.0);
        tone.setFrameLength(44100);
        kit::AudioFileSettings settings;
        settings.sampleRate = 44100;
        settings.channels = 1;
        if (auto f = kit::AudioFile::openForWriting(d / "take.wav", settings)) {
            (void)(*f)->write(tone);
            (void)(*f)->close();
        }
        bench::runCommand({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30", "-t", "1", "-pix_fmt",
                           "yuv420p", (d / "clip.mp4").string()});
        // Each probe once, so that neither side meets the libraries cold on disk.
        for (const char* probe : {FIRSTUSE_PROBE_LAZY, FIRSTUSE_PROBE_LINKED})
            for (const char* what : {"word", "export", "frame"}) bench::runCommand({probe, what, d.string()});
        return d;
    }();
    return dir;
}

// One turn: the probe's figure for the use, in ms (its CPU time is not told apart from its start).
std::optional<bench::Turn> probeTurn(const char* probe, const std::string& what, const char* tapAfter) {
    const auto dir = inputs();
    const auto out = dir / (what + ".out");
    std::vector<std::string> args = {probe, what, dir.string()};
    if (tapAfter) args.emplace_back(tapAfter);
    double seconds = 0;
    if (!bench::runCommand(args, out.c_str()) || !(std::ifstream(out) >> seconds)) return std::nullopt;
    return bench::Turn{1000 * seconds, -1};
}

// `tapAfter`: the seconds from the screen's opening to the use, or null for no screen.
void firstUse(benchmark::State& state, const char* what, const char* tapAfter, bool lazyRow) {
    const std::string key = std::string(what) + "/" + (tapAfter ? tapAfter : "none");
    bench::pairRow(
        state, key, lazyRow, [&] { return probeTurn(FIRSTUSE_PROBE_LAZY, what, tapAfter); },
        [&] { return probeTurn(FIRSTUSE_PROBE_LINKED, what, tapAfter); });
}

#define FIRST_USE_ROW(name, what, tapAfter, side, lazy)              \
    BENCHMARK_CAPTURE(firstUse, name##_##side, what, tapAfter, lazy) \
        ->Name("first_use/" #name "/" #side)                         \
        ->UseManualTime()                                            \
        ->Unit(benchmark::kMillisecond)                              \
        ->Iterations(20)
#define FIRST_USE(name, what, tapAfter)              \
    FIRST_USE_ROW(name, what, tapAfter, lazy, true); \
    FIRST_USE_ROW(name, what, tapAfter, linked, false)

FIRST_USE(word, "word", nullptr);
FIRST_USE(word_at_open, "word", "0");
FIRST_USE(word_after_open, "word", "0.3");
FIRST_USE(export, "export", nullptr);
FIRST_USE(export_at_open, "export", "0");
FIRST_USE(export_after_open, "export", "0.3");
FIRST_USE(frame, "frame", nullptr);
FIRST_USE(frame_at_open, "frame", "0");
FIRST_USE(frame_after_open, "frame", "0.3");

}  // namespace

BENCHMARK_MAIN();
