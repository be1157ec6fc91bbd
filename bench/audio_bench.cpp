// The voice effects chain and speech to file, side by side with the standard tools doing the
// same job (sox, espeak-ng).
//
// The chain works per second of sound, so both sides take a 60 s recording of speech:
//   BM_Chain60s/VOICE     ours: the voice's graph on a real engine, rendered block by block as
//                         fast as it goes, from play() until the word has played back;
//   BM_SoxChain60s/VOICE  sox's work on the same 60 s giving what ours gives (44 100 Hz, two
//                         channels, 60 s / rate long) with one stretch, SoundTouch's settings
//                         (bench/SoxVoice.h; the row's label says its steps): `sox` on 120 s of
//                         the same speech less `sox` on the 60 s, run back to back, so that the
//                         process start, the loading and the set-up cancel out and what is left is
//                         what 60 s of input cost it.
// A voice's two rows run in turns (bench/Pair.h), warmed, the side that goes first alternating, so
// that a busy moment of the machine falls on both.
// Speech to file: the maker in-process against `espeak-ng -w` on the same sentence less
// `espeak-ng -w` on one letter (its start, about 90 ms, is not speech work), in turns, warmed.
// Counters: "x_realtime" is the seconds of sound made from the 60 s (60 s / rate) per second of the
// row's median wall time, "cpu_ms" the median CPU time of a turn (ours: the process's, every
// thread; sox: its two runs' difference).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Pair.h"
#include "RunDir.h"
#include "SoxVoice.h"
#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/SpeechSynthesizer.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "talk/SpokenAudioFileMaker.h"
#include "talk/VoiceEffectsChain.h"

namespace {

const char* kSentence = "the spirits are here, listen to the voices in the dark";
// The turns of each side of a voice's chain pair (a turn lasts a fraction of a second).
constexpr int kChainTurns = 9;

std::filesystem::path workDir() {
    static const std::filesystem::path dir = bench::makeRunDir("umbra-audio-bench");
    return dir;
}

// `seconds` of speech at the synthesizer's rate, as the talker's word file: the sentence over
// and over with a short pause between.
std::filesystem::path speechFile(int seconds) {
    const auto p = workDir() / fmt::format("speech-{}s.wav", seconds);
    if (std::filesystem::exists(p)) return p;
    static const kit::AudioPCMBuffer sentence = kit::SpeechSynthesizer::synthesize(kit::SpeechUtterance(kSentence));
    const kit::AudioFormat format = kit::SpeechSynthesizer::outputFormat();
    const int total = static_cast<int>(seconds * format.sampleRate);
    kit::AudioPCMBuffer pause(format, static_cast<int>(format.sampleRate / 4));
    pause.setFrameLength(pause.frameCapacity());
    kit::AudioPCMBuffer all(format, total);
    all.setFrameLength(0);
    while (all.frameLength() < total) {
        all.append(sentence, 0, std::min(sentence.frameLength(), total - all.frameLength()));
        all.append(pause, 0, std::min(pause.frameLength(), total - all.frameLength()));
    }
    kit::AudioFileSettings s;
    s.sampleRate = format.sampleRate;
    auto f = kit::AudioFile::openForWriting(p, s);
    (void)(*f)->write(all);
    (void)(*f)->close();
    return p;
}

void setUpProcess() {
    static const bool once = [] {
        kit::RunLoop::main().adoptCurrentThread();
        kit::Console::shared().startCapture();  // keep "Done playing" lines out of the report
        kit::AudioSystem::shared().setOutputMode(kit::AudioOutputMode::Capture);
        kit::Paths::setHome(workDir() / "home");
        return true;
    }();
    (void)once;
}

// Our chain on the 60 s recording: from play() until the engine stops after the last sample has
// played back. The loop stops at twice the sound's length at most, an error: the play never ended.
std::optional<bench::Turn> chainTurn(VoiceEffectsChain& chain, const VoiceSettings& voice) {
    const int block = kit::AudioSystem::kBlockFrames;
    const int cap = static_cast<int>(2 * 60 * 44100 / voice.rate);
    int frames = 0;
    auto turn = bench::timeInProcess([&] {
        kit::Console::shared().clear();
        chain.playWithEffects(voice.rate, voice.pitch, voice.echo, voice.reverb, voice.hallPreset);
        while (chain.audioEngine->isRunning() && frames < cap) {
            kit::AudioSystem::shared().render(block);
            // Taken away block by block, as a sound card takes what it is given (kept, the capture
            // would grow to a minute of sound and time its own growth, not the chain).
            kit::AudioSystem::shared().clearCapture();
            frames += block;
            kit::RunLoop::main().runDue();
        }
        return frames < cap;
    });
    if (!turn) std::fprintf(stderr, "BM_Chain60s/%s: the play did not end\n", voice.name);
    return turn;
}

// sox doing the same work: one stretch, at our rate.
std::vector<std::string> soxArgs(const VoiceSettings& voice, const std::filesystem::path& in) {
    return bench::soxVoiceArgs(voice, in.string(), (workDir() / fmt::format("sox-{}.wav", voice.name)).string());
}

// sox's work on 60 s of input: 120 s less 60 s of the same speech, in wall and CPU time.
std::optional<bench::Turn> soxTurn(const VoiceSettings& voice) {
    const auto longer = soxArgs(voice, speechFile(120));
    const auto shorter = soxArgs(voice, speechFile(60));
    const double c0 = bench::childrenCpuMs();
    auto base = bench::timeCommand(shorter);
    const double c1 = bench::childrenCpuMs();
    auto full = base ? bench::timeCommand(longer) : std::nullopt;
    if (!full) {
        std::fprintf(stderr, "BM_SoxChain60s/%s: sox failed\n", voice.name);
        return std::nullopt;
    }
    const double c2 = bench::childrenCpuMs();
    return bench::Turn{std::max(0.0, *full - *base) * 1000, std::max(0.0, (c2 - c1) - (c1 - c0))};
}

// A voice's two rows, in turns (bench/Pair.h), each side warmed by a first turn.
void chainRow(benchmark::State& state, const VoiceSettings& voice, bool oursRow) {
    if (!bench::soundTouchAgrees(voice)) {
        state.SkipWithError("the sox peer's tempo settings are not SoundTouch's (bench/SoxVoice.h)");
        return;
    }
    setUpProcess();
    // Made once, before the turns: the files, and our chain with its file open.
    (void)speechFile(120);
    auto chain = std::make_shared<VoiceEffectsChain>();
    chain->audioFile = *kit::AudioFile::openForReading(speechFile(60));
    bench::pairRow(
        state, fmt::format("chain60s/{}", voice.name), oursRow, [chain, voice] { return chainTurn(*chain, voice); },
        [voice] { return soxTurn(voice); });
    const auto median = state.counters.find("median_ms");
    if (median == state.counters.end() || median->second.value <= 0) return;  // skipped
    state.counters["x_realtime"] = (60.0 / voice.rate) / (median->second.value / 1000);
    state.counters["sample_rate_hz"] = oursRow ? kit::AudioSystem::outputFormat().sampleRate : bench::kVoiceRateHz;
    state.SetLabel(oursRow ? fmt::format("{} Hz", kit::AudioSystem::outputFormat().sampleRate)
                           : bench::soxVoiceLabel(voice));
}
void BM_Chain60s(benchmark::State& state, const VoiceSettings voice) {
    chainRow(state, voice, true);
}
void BM_SoxChain60s(benchmark::State& state, const VoiceSettings voice) {
    chainRow(state, voice, false);
}

// Speech to file, ours and espeak-ng in turns (bench/Pair.h), each warmed by a first turn: the
// maker (in-process espeak-ng, file written, closed and moved into place)...
std::optional<bench::Turn> makerTurn(SpokenAudioFileMaker& maker) {
    const auto url = workDir() / "maker.wav";
    return bench::timeInProcess([&] {
        bool done = false, made = false;
        maker.makeAudioFile(kSentence, url, [&](bool ok, int) { made = ok, done = true; });
        return kit::RunLoop::main().runUntil([&] { return done; }, 10.0) && made;
    });
}

// ...against espeak-ng's work writing the same sentence to a WAV file: the command on the
// sentence less the command on one letter (its start, about 90 ms, is not speech work), in wall
// and CPU time.
std::optional<bench::Turn> espeakTurn() {
    const auto out = workDir() / "espeak.wav";
    const double c0 = bench::childrenCpuMs();
    auto base = bench::timeCommand({"espeak-ng", "-w", out.string(), "a"});
    const double c1 = bench::childrenCpuMs();
    auto full = base ? bench::timeCommand({"espeak-ng", "-w", out.string(), kSentence}) : std::nullopt;
    if (!full) return std::nullopt;
    const double c2 = bench::childrenCpuMs();
    return bench::Turn{std::max(0.0, *full - *base) * 1000, std::max(0.0, (c2 - c1) - (c1 - c0))};
}

void speechRow(benchmark::State& state, bool oursRow) {
    setUpProcess();
    static SpokenAudioFileMaker maker;
    bench::pairRow(
        state, "speech_to_file", oursRow, [] { return makerTurn(maker); }, espeakTurn);
}
void BM_SpokenAudioFileMaker(benchmark::State& state) {
    speechRow(state, true);
}
void BM_EspeakNgWork(benchmark::State& state) {
    speechRow(state, false);
}

int registerAll() {
    // Each voice's two rows one after the other: the first takes the turns of both (bench/Pair.h).
    for (const auto& v : voiceTable) {
        benchmark::RegisterBenchmark(fmt::format("BM_Chain60s/{}", v.name).c_str(), BM_Chain60s, v)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kChainTurns);
        benchmark::RegisterBenchmark(fmt::format("BM_SoxChain60s/{}", v.name).c_str(), BM_SoxChain60s, v)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kChainTurns);
    }
    benchmark::RegisterBenchmark("speech_to_file/SpokenAudioFileMaker", BM_SpokenAudioFileMaker)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(20);
    benchmark::RegisterBenchmark("speech_to_file/espeak-ng_-w_work", BM_EspeakNgWork)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(20);
    return 0;
}
const int registered = registerAll();

}  // namespace

int main(int argc, char** argv) {
    return bench::runThenRemove(argc, argv);
}
