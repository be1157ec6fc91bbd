// What the first use of an engine costs in a fresh process: the first word spoken, the first
// export and the first camera frame, with the engines loaded by their first call (as the
// program builds them) against linked as usual. Each iteration starts firstuse_probe anew and
// takes the time it reports for the first use alone; the counter process_ms is the whole
// process, start and exit included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

#include "Command.h"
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

void firstUse(benchmark::State& state, const char* probe, const char* what) {
    const auto dir = inputs();
    const auto out = dir / (std::string(what) + ".out");
    double process = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = bench::runCommand({probe, what, dir.string()}, out.c_str());
        process += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double seconds = 0;
        if (!ok || !(std::ifstream(out) >> seconds)) {
            state.SkipWithError((std::string("the first ") + what + " failed in " + probe).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["process_ms"] = benchmark::Counter(1000 * process / double(state.iterations()));
}

#define FIRST_USE(what)                                                      \
    BENCHMARK_CAPTURE(firstUse, what##_lazy, FIRSTUSE_PROBE_LAZY, #what)     \
        ->Name("first_use/" #what "/lazy")                                   \
        ->UseManualTime()                                                    \
        ->Unit(benchmark::kMillisecond)                                      \
        ->Iterations(20);                                                    \
    BENCHMARK_CAPTURE(firstUse, what##_linked, FIRSTUSE_PROBE_LINKED, #what) \
        ->Name("first_use/" #what "/linked")                                 \
        ->UseManualTime()                                                    \
        ->Unit(benchmark::kMillisecond)                                      \
        ->Iterations(20)

FIRST_USE(word);
FIRST_USE(export);
FIRST_USE(frame);

}  // namespace

BENCHMARK_MAIN();
