// The voice effects chain and speech to file, side by side with the standard tools doing the
// same job (sox, espeak-ng), on the same two seconds of speech.
//
// The tool rows time the whole command, started from here with posix_spawn: process start-up
// and loading are part of what a tool costs. Counters: "x_realtime" is seconds of sound made
// per second of wall time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "RunDir.h"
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

std::filesystem::path workDir() {
    static const std::filesystem::path dir = bench::makeRunDir("umbra-audio-bench");
    return dir;
}

// Two seconds of speech at the synthesizer's rate, as the talker's word file.
std::filesystem::path speechFile() {
    static const std::filesystem::path path = [] {
        auto p = workDir() / "speech.wav";
        auto speech = kit::SpeechSynthesizer::synthesize(kit::SpeechUtterance(kSentence));
        kit::AudioPCMBuffer two(kit::SpeechSynthesizer::outputFormat(), 44100);
        two.append(speech, 0, std::min(speech.frameLength(), 44100));
        two.setFrameLength(44100);
        kit::AudioFileSettings s;
        s.sampleRate = 22050;
        auto f = kit::AudioFile::openForWriting(p, s);
        (void)(*f)->write(two);
        (void)(*f)->close();
        return p;
    }();
    return path;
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

// Our chain: the voice's graph on a real engine, rendered into the capture as fast as it goes,
// until the word has played back.
void BM_Chain(benchmark::State& state, const VoiceSettings voice) {
    setUpProcess();
    auto file = kit::AudioFile::openForReading(speechFile());
    VoiceEffectsChain chain;
    chain.audioFile = *file;
    double seconds = 0;
    for (auto _ : state) {
        kit::Console::shared().clear();
        chain.playWithEffects(voice.rate, voice.pitch, voice.echo, voice.reverb, voice.hallPreset);
        int frames = 0;
        while (chain.audioEngine->isRunning() && frames < 44100 * 10) {
            kit::AudioSystem::shared().render(kit::AudioSystem::kBlockFrames);
            frames += kit::AudioSystem::kBlockFrames;
            kit::RunLoop::main().runDue();
        }
        kit::AudioSystem::shared().clearCapture();
        seconds += frames / 44100.0;
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

// sox doing the same: to 44100 Hz, tempo, pitch, and the hall where the voice has reverb.
void BM_SoxCommand(benchmark::State& state, const VoiceSettings voice) {
    setUpProcess();
    const auto out = workDir() / fmt::format("sox-{}.wav", voice.name);
    std::vector<std::string> args{"sox",        speechFile().string(),
                                  "-r",         "44100",
                                  out.string(), "tempo",
                                  "-s",         fmt::format("{}", voice.rate),
                                  "pitch",      fmt::format("{}", voice.pitch)};
    if (voice.reverb) {
        for (const char* a : {"reverb", "65", "45", "80", "0", "15"}) args.push_back(a);
    }
    double seconds = 0;
    for (auto _ : state) {
        if (!bench::runCommand(args)) {
            state.SkipWithError("sox failed");
            break;
        }
        seconds += 2.0 / voice.rate;
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

// Speech to file: the maker (in-process espeak-ng, file written, closed and moved into place)...
void BM_SpokenAudioFileMaker(benchmark::State& state) {
    setUpProcess();
    SpokenAudioFileMaker maker;
    const auto url = workDir() / "maker.wav";
    for (auto _ : state) {
        bool done = false;
        maker.makeAudioFile(kSentence, url, [&](bool, int) { done = true; });
        kit::RunLoop::main().runUntil([&] { return done; }, 10.0);
    }
}

// ...and the espeak-ng command writing the same sentence to a WAV file.
void BM_EspeakNgCommand(benchmark::State& state) {
    const auto out = workDir() / "espeak.wav";
    for (auto _ : state) {
        if (!bench::runCommand({"espeak-ng", "-w", out.string(), kSentence})) {
            state.SkipWithError("espeak-ng failed");
            break;
        }
    }
}

int registerAll() {
    for (const auto& v : voiceTable) {
        benchmark::RegisterBenchmark(fmt::format("chain/ours/{}", v.name).c_str(), BM_Chain, v)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("chain/sox_command/{}", v.name).c_str(), BM_SoxCommand, v)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("speech_to_file/SpokenAudioFileMaker", BM_SpokenAudioFileMaker)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("speech_to_file/espeak-ng_-w_command", BM_EspeakNgCommand)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return 0;
}
const int registered = registerAll();

}  // namespace

int main(int argc, char** argv) {
    return bench::runThenRemove(argc, argv, workDir());
}
