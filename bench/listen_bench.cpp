// The EVP recorder's hot paths against the standard tools on the same files, each pair run in
// turns, warmed, both sides' medians reported (bench/Pair.h): recognition (pocketsphinx's batch
// decoder over all files at once, same model and passes, the model load left out on both sides;
// ours also at 44.1 kHz and with partial results), export to M4A (ffmpeg's aac at the same bit
// rate) and the waveform picture (ffmpeg's showwavespic, drawn and not encoded), ffmpeg timed by
// its own `-benchmark` without its start; then the recordings list, opening a long recording and
// the tap.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "Command.h"
#include "Pair.h"
#include "ProcStatus.h"
#include "RunDir.h"
#include "kit/audio/AssetExportSession.h"
#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioFilePlayer.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/SpeechRecognizer.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/WaveformImageDrawer.h"
#include "listen/EVPFileHandler.h"

namespace {

const std::filesystem::path kLibriVox = "/usr/share/pocketsphinx/test/data/librivox";

std::filesystem::path workDir() {
    static const std::filesystem::path dir = bench::makeRunDir("umbra-listen-bench");
    return dir;
}

// Runs a command; its standard output when `out` is given.
bool run(const std::vector<std::string>& args, std::string* out = nullptr) {
    if (!out) return bench::runCommand(args);
    const auto outFile = workDir() / "stdout.txt";
    const bool ok = bench::runCommand(args, outFile.c_str());
    std::ifstream in(outFile);
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return ok;
}

double cpuSeconds(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void setUpProcess() {
    static const bool once = [] {
        kit::RunLoop::main().adoptCurrentThread();
        kit::Console::shared().startCapture();
        kit::AudioSystem::shared().setOutputMode(kit::AudioOutputMode::Capture);
        kit::Paths::setHome(workDir() / "home");
        // Recognition needs the user's authorisation, as on a device.
        kit::Config::shared().set("speechRecognitionPermission", "authorized");
        return true;
    }();
    (void)once;
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;)
        if (x != "<s>" && x != "</s>" && x.front() != '(') w.push_back(x);
    return w;
}

int editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

struct Utterance {
    std::filesystem::path file;
    std::vector<std::string> reference;
};

std::vector<Utterance> utterances() {
    std::vector<Utterance> list;
    std::ifstream in(kLibriVox / "transcription");
    for (std::string line; std::getline(in, line);) {
        auto open = line.rfind('('), close = line.rfind(')');
        if (open == std::string::npos) continue;
        list.push_back({kLibriVox / (line.substr(open + 1, close - open - 1) + ".wav"), words(line.substr(0, open))});
    }
    return list;
}

// Our recogniser on a buffer fed in 1024-frame pieces; the text of every stretch (with partial
// results, the final text, which holds every word).
std::string recognise(kit::SpeechRecognizer& r, const kit::AudioPCMBuffer& audio, bool partial = false) {
    auto request = kit::SpeechAudioBufferRecognitionRequest::make();
    request->shouldReportPartialResults = partial;
    std::string text;
    bool done = false;
    auto task = r.recognitionTask(request, [&](const auto& result, const auto& error) {
        if (result && partial && result->isFinal()) text = result->bestTranscription().formattedString;
        if (result && !partial) text += " " + result->bestTranscription().formattedString;
        done = error.has_value() || (result && result->isFinal());
    });
    kit::AudioPCMBuffer b(audio.format(), 1024);
    for (int at = 0; at < audio.frameLength(); at += 1024) {
        b.setFrameLength(0);
        b.append(audio, at, std::min(1024, audio.frameLength() - at));
        request->append(b);
    }
    request->endAudio();
    kit::RunLoop::main().runUntil([&] { return done; }, 600);
    return text;
}

double speechSeconds() {
    double s = 0;
    for (auto& u : utterances()) s += kit::AudioFile::durationOf(u.file);
    return s;
}

// The five LibriVox utterances, file by file; `rate` 44100 feeds a float copy through our resampler.
// With partial results (second argument 1), as a listening screen asks for them, also the reports
// per quarter second of audio (at most 1) and what looking at the words so far costs beyond
// decoding.
void BM_RecogniseOurs(benchmark::State& state) {
    setUpProcess();
    const bool partial = state.range(1) != 0;
    auto r = kit::SpeechRecognizer::make("en_US");
    if (!r) return state.SkipWithError("no speech model");
    std::vector<kit::AudioPCMBuffer> inputs;
    for (auto& u : utterances()) {
        auto a = kit::AudioFile::readAll(u.file);
        if (!a) return state.SkipWithError("LibriVox files missing (pocketsphinx-testdata)");
        inputs.push_back(state.range(0) == 16000 ? *a : kit::AudioConverter::convert(*a, {44100, 1}));
    }
    recognise(*r, inputs[0], partial);  // the model loads once, outside the measure
    int errors = 0, total = 0;
    double cpu = 0;
    for (auto _ : state) {
        errors = total = 0;
        kit::SpeechRecognizer::resetPartialResultStats();
        const double c0 = cpuSeconds(RUSAGE_SELF);
        auto list = utterances();
        for (size_t i = 0; i < list.size(); ++i) {
            auto hyp = words(recognise(*r, inputs[i], partial));
            errors += editDistance(list[i].reference, hyp);
            total += static_cast<int>(list[i].reference.size());
        }
        cpu = cpuSeconds(RUSAGE_SELF) - c0;
    }
    const double speech = speechSeconds();
    state.counters["WER"] = static_cast<double>(errors) / total;
    state.counters["cpu_per_speech_s"] = cpu / speech;
    if (!partial) return;
    const auto stats = kit::SpeechRecognizer::partialResultStats();
    state.counters["reports_per_quarter_s"] = stats.reports / (speech / 0.25);
    state.counters["ms_per_look"] = stats.looks ? stats.seconds / stats.looks * 1e3 : 0;
    state.counters["ms_max_look"] = stats.maxSeconds * 1e3;
}

// The pair: our recogniser on the five files at 16 kHz without partial results, against
// pocketsphinx's batch decoder (the library and settings of pocketsphinx_continuous, which cannot
// take a list of files) over the same files from a control file, same model and passes. Neither
// side's model load counts: ours is loaded by the warming turn, the peer's own log gives the
// time and CPU time of its decoding alone ("TOTAL ... seconds CPU, ... seconds wall").
struct RecognitionPair {
    std::shared_ptr<kit::SpeechRecognizer> recognizer;
    std::vector<kit::AudioPCMBuffer> inputs;
    std::vector<Utterance> list = utterances();
    std::filesystem::path dir = workDir() / "pocketsphinx";
    double oursWer = 0, peerWer = 0;
    std::string error;

    RecognitionPair() {
        auto r = kit::SpeechRecognizer::make("en_US");
        if (!r) {
            error = "no speech model";
            return;
        }
        recognizer = r;
        for (auto& u : list) {
            auto a = kit::AudioFile::readAll(u.file);
            if (!a) {
                error = "LibriVox files missing (pocketsphinx-testdata)";
                return;
            }
            inputs.push_back(*a);
        }
        std::filesystem::create_directories(dir);
        std::ofstream all(dir / "all.ctl");
        for (const auto& u : list) {
            all << u.file.stem().string() << "\n";
            std::filesystem::copy_file(u.file, dir / u.file.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    std::optional<bench::Turn> ours() {
        int errors = 0, total = 0;
        auto turn = bench::timeInProcess([&] {
            for (size_t i = 0; i < list.size(); ++i) {
                auto hyp = words(recognise(*recognizer, inputs[i]));
                errors += editDistance(list[i].reference, hyp);
                total += static_cast<int>(list[i].reference.size());
            }
            return true;
        });
        oursWer = static_cast<double>(errors) / total;
        return turn;
    }

    std::optional<bench::Turn> peer() {
        const std::string model = "/usr/share/pocketsphinx/model/en-us";
        const auto log = dir / "batch.log";
        if (!run({"pocketsphinx_batch",
                  "-adcin",
                  "yes",
                  "-adchdr",
                  "44",
                  "-cepdir",
                  dir.string(),
                  "-cepext",
                  ".wav",
                  "-ctl",
                  (dir / "all.ctl").string(),
                  "-hyp",
                  (dir / "all.hyp").string(),
                  "-hmm",
                  model + "/en-us",
                  "-lm",
                  model + "/en-us.lm.bin",
                  "-dict",
                  model + "/cmudict-en-us.dict",
                  "-fwdflat",
                  "no",
                  "-bestpath",
                  "no",
                  "-logfn",
                  log.string()}))
            return std::nullopt;
        std::ifstream logIn(log);
        std::optional<bench::Turn> turn;
        for (std::string line; std::getline(logIn, line);) {
            double speech = 0, cpu = 0, wall = 0;
            const auto at = line.find("TOTAL ");
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at, "TOTAL %lf seconds speech, %lf seconds CPU, %lf seconds wall", &speech,
                            &cpu, &wall) == 3)
                turn = bench::Turn{wall * 1000, cpu * 1000};
        }
        // One line a file: "words (id score)".
        std::map<std::string, std::string> hyp;
        std::ifstream in(dir / "all.hyp");
        for (std::string line; std::getline(in, line);) {
            auto open = line.rfind('(');
            if (open == std::string::npos) continue;
            std::istringstream id(line.substr(open + 1));
            std::string name;
            id >> name;
            hyp[name] = line.substr(0, open);
        }
        int errors = 0, total = 0;
        for (const auto& u : list) {
            errors += editDistance(u.reference, words(hyp[u.file.stem().string()]));
            total += static_cast<int>(u.reference.size());
        }
        peerWer = static_cast<double>(errors) / total;
        return turn;
    }
};

void recognitionRow(benchmark::State& state, bool ours) {
    setUpProcess();
    static RecognitionPair pair;  // one for both rows: the turns are taken once
    if (!pair.error.empty()) return state.SkipWithError(pair.error.c_str());
    bench::pairRow(
        state, "recognition", ours, [&] { return pair.ours(); }, [&] { return pair.peer(); });
    state.counters["WER"] = ours ? pair.oursWer : pair.peerWer;
    state.counters["cpu_per_speech_s"] = state.counters["cpu_ms"] / 1000 / speechSeconds();
}

void BM_RecognitionOurs(benchmark::State& state) {
    recognitionRow(state, true);
}

void BM_RecognitionPocketsphinxBatch(benchmark::State& state) {
    recognitionRow(state, false);
}

// Ten minutes of listening (a LibriVox utterance a minute, silence between): the time from
// endAudio to the final result, and the memory the run left.
void BM_FinalResultAfterTenMinutes(benchmark::State& state) {
    setUpProcess();
    auto r = kit::SpeechRecognizer::make("en_US");
    if (!r) return state.SkipWithError("no speech model");
    auto list = utterances();
    kit::AudioPCMBuffer minute({16000, 1}, 0);
    for (auto _ : state) {
        long rssAfterFirstMinute = 0;
        auto request = kit::SpeechAudioBufferRecognitionRequest::make();
        request->shouldReportPartialResults = false;
        bool done = false;
        auto task = r->recognitionTask(request, [&](const auto& result, const auto& error) {
            done = error.has_value() || (result && result->isFinal());
        });
        kit::AudioPCMBuffer b({16000, 1}, 1024);
        for (int m = 0; m < 10; ++m) {
            auto speech = *kit::AudioFile::readAll(list[m % list.size()].file);
            const int n = 60 * 16000;
            for (int at = 0; at < n; at += 1024) {
                b.setFrameLength(1024);
                for (int i = 0; i < 1024; ++i)
                    b.channelData(0)[i] = at + i < speech.frameLength() ? speech.channelData(0)[at + i] : 0.0f;
                request->append(b);
            }
            kit::SpeechRecognizer::decodingQueue().waitUntilIdle();
            kit::RunLoop::main().runDue();
            if (m == 0) rssAfterFirstMinute = bench::residentKb();  // the model is loaded by then
        }
        const auto t0 = std::chrono::steady_clock::now();
        request->endAudio();
        kit::RunLoop::main().runUntil([&] { return done; }, 60);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["rss_growth_MiB_minute1_to_10"] = (bench::residentKb() - rssAfterFirstMinute) / 1024.0;
    }
}

std::filesystem::path tenMinuteWav() {
    static const auto path = [] {
        auto p = workDir() / "rec10.wav";
        run({"ffmpeg", "-y", "-f", "lavfi", "-i", "anoisesrc=d=600:c=pink:a=0.2:r=44100", "-ac", "1", "-c:a",
             "pcm_f32le", p.string()});
        return p;
    }();
    return path;
}

std::filesystem::path hourM4a() {
    static const auto path = [] {
        auto p = workDir() / "rec60.m4a";
        run({"ffmpeg", "-y", "-f", "lavfi", "-i", "anoisesrc=d=3600:c=pink:a=0.2:r=44100", "-ac", "1", "-c:a", "aac",
             p.string()});
        return p;
    }();
    return path;
}

// Export to M4A: ours through the export session (from the call to its completion), against
// ffmpeg's AAC encoder at our bit rate (96 kb/s for the mono recording) as its `-benchmark` times
// it (without its start).
std::optional<bench::Turn> exportOurs(const std::filesystem::path& src) {
    const auto dest = workDir() / "ours.m4a";
    std::filesystem::remove(dest);
    auto s = kit::AssetExportSession::make(src, kit::AssetExportPresetAppleM4A);
    s->outputURL = dest;
    return bench::timeInProcess([&] {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        s->exportAsynchronously([&] {
            std::lock_guard l(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock l(m);
        cv.wait(l, [&] { return done; });
        return s->status() == kit::AssetExportSessionStatus::Completed;
    });
}

// Ours encodes in pieces on every processor the process may run on, ffmpeg's AAC encoder on one:
// the pair is compared on CPU time (bench/peers.tsv), the wall times shown beside with this count.
void exportRow(benchmark::State& state, bool ours) {
    setUpProcess();
    cpu_set_t set;
    CPU_ZERO(&set);
    state.counters["processors"] = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    const auto src = tenMinuteWav();
    const auto log = (workDir() / "ffmpeg-export.txt").string();
    bench::pairRow(
        state, "export", ours, [&] { return exportOurs(src); },
        [&] {
            return bench::ffmpegBenchTurn(
                {"-y", "-i", src.string(), "-c:a", "aac", "-b:a", "96k", (workDir() / "ffmpeg.m4a").string()}, log);
        });
}

void BM_ExportOurs(benchmark::State& state) {
    exportRow(state, true);
}

void BM_ExportFfmpeg(benchmark::State& state) {
    exportRow(state, false);
}

// The waveform picture of an hour: ours drawn in memory (20000 x 100 points at scale 3), against
// ffmpeg drawing the same picture (60000 x 300 pixels) and encoding nothing, as its `-benchmark`
// times it (without its start).
void waveformRow(benchmark::State& state, bool ours) {
    setUpProcess();
    const auto src = hourM4a();
    kit::WaveformConfiguration cfg;
    cfg.scale = 3;
    const auto log = (workDir() / "ffmpeg-waveform.txt").string();
    bench::pairRow(
        state, "waveform", ours,
        [&] {
            return bench::timeInProcess([&] {
                auto img = kit::WaveformImageDrawer::draw(src, {20000, 100}, cfg);
                benchmark::DoNotOptimize(img);
                return static_cast<bool>(img);
            });
        },
        [&] {
            return bench::ffmpegBenchTurn({"-y", "-i", src.string(), "-filter_complex", "showwavespic=s=60000x300",
                                           "-frames:v", "1", "-an", "-f", "null", "-"},
                                          log);
        });
}

void BM_WaveformOurs(benchmark::State& state) {
    waveformRow(state, true);
}

void BM_WaveformFfmpeg(benchmark::State& state) {
    waveformRow(state, false);
}

// 100 one-minute recordings in the folder.
void BM_RecordingList(benchmark::State& state) {
    setUpProcess();
    auto dir = EVPFileHandler::recordingsDirectory();
    auto one = workDir() / "one.m4a";
    run({"ffmpeg", "-y", "-f", "lavfi", "-i", "anoisesrc=d=60:c=pink:a=0.2:r=44100", "-ac", "1", "-c:a", "aac",
         one.string()});
    for (int i = 0; i < 100; ++i)
        std::filesystem::copy_file(one, dir / fmt::format("01.01.2026 00:{:02d}:{:02d}.m4a", i / 60, i % 60),
                                   std::filesystem::copy_options::overwrite_existing);
    for (auto _ : state) {
        auto list = EVPFileHandler::recordingList();
        if (list.size() != 100) state.SkipWithError("not 100 recordings");
        kit::Console::shared().clear();
    }
}

void BM_FfprobeOneRecording(benchmark::State& state) {
    setUpProcess();
    auto one = workDir() / "one.m4a";
    for (auto _ : state) run({"ffprobe", "-v", "quiet", "-show_format", one.string()});
}

// A player on a 60-minute recording: ready to play, and the memory it holds.
void BM_PlayerOnAnHour(benchmark::State& state) {
    setUpProcess();
    const auto src = hourM4a();
    for (auto _ : state) {
        const long rss0 = bench::residentKb();
        auto p = kit::AudioFilePlayer::make(src);
        if (!p) state.SkipWithError("no player");
        state.counters["rss_MiB"] = (bench::residentKb() - rss0) / 1024.0;
        benchmark::DoNotOptimize(p);
    }
}

// The recorder's tap handler on a 1024-frame buffer: queue a copy for the recogniser and write
// the buffer to "recording.wav"; the 99th percentile of many buffers.
void BM_TapHandler(benchmark::State& state) {
    setUpProcess();
    auto r = kit::SpeechRecognizer::make("en_US");
    auto request = kit::SpeechAudioBufferRecognitionRequest::make();
    request->shouldReportPartialResults = false;
    std::shared_ptr<kit::SpeechRecognitionTask> task;
    if (r) task = r->recognitionTask(request, [](const auto&, const auto&) {});
    kit::AudioFileSettings s;
    s.sampleRate = 44100;
    auto file = kit::AudioFile::openForWriting(workDir() / "recording.wav", s);
    kit::AudioPCMBuffer b({44100, 1}, 1024);
    for (int i = 0; i < 1024; ++i) b.channelData(0)[i] = 0.1f * std::sin(i * 0.05f);
    b.setFrameLength(1024);
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        request->append(b);
        (void)(*file)->write(b);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) state.counters["p99_us"] = times[static_cast<size_t>(times.size() * 0.99)];
    request->endAudio();
    if (task) task->cancel();
    kit::SpeechRecognizer::decodingQueue().waitUntilIdle();
}

BENCHMARK(BM_RecognitionOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecognitionPocketsphinxBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecogniseOurs)->Args({44100, 0})->Args({16000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FinalResultAfterTenMinutes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WaveformOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WaveformFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecordingList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FfprobeOneRecording)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlayerOnAnHour)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TapHandler)->Iterations(20000);

}  // namespace

int main(int argc, char** argv) {
    return bench::runThenRemove(argc, argv);
}
