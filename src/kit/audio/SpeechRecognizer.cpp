#include "kit/audio/SpeechRecognizer.h"

#include <pocketsphinx.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/SpeechModelFiles.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"
#include "kit/core/Files.h"
#include "kit/services/PermissionStore.h"

#ifndef UMBRA_SPEECH_MODEL_DIR
#define UMBRA_SPEECH_MODEL_DIR "/usr/share/pocketsphinx/model/en-us"
#endif

namespace kit {

namespace {

// A grammar file is a few lines of JSGF; far larger is not one.
constexpr std::size_t kMaxGrammarBytes = std::size_t{1} << 20;

constexpr double kDecodeRate = 16000;
constexpr int kBlock = 1024;  // samples per decoder call at 16 kHz (64 ms)

std::string defaultModelDir() {
    std::string dir = Config::shared().get("speechModel");
    return dir.empty() ? UMBRA_SPEECH_MODEL_DIR : dir;
}

std::vector<std::string> splitWords(const char* text) {
    std::vector<std::string> words;
    std::string w;
    for (const char* p = text;; ++p) {
        if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\n') {
            if (!w.empty()) words.push_back(std::move(w));
            w.clear();
            if (*p == 0) break;
        } else {
            w += *p;
        }
    }
    return words;
}
std::vector<std::string> splitWords(const std::string& text) {
    return splitWords(text.c_str());
}

bool isEnglish(const std::string& locale) {
    return locale == "en" || locale.rfind("en_", 0) == 0 || locale.rfind("en-", 0) == 0;
}

// CPU time of the calling thread: what a step costs, whatever else the machine runs.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Decoding queue only (one serial queue): no lock needed to count.
SpeechRecognizer::PartialResultStats& partialStats() {
    static SpeechRecognizer::PartialResultStats stats;
    return stats;
}

struct ModelFiles {
    std::filesystem::path hmm, lm, dict, grammar;
};

// The acoustic model's files pocketsphinx reads from its folder, where they exist.
constexpr const char* kAcousticFiles[] = {
    "mdef",    "means",     "variances",         "transition_matrices", "mixture_weights",
    "sendump", "noisedict", "feature_transform", "feat.params",         "senmgau"};
// Far larger than any model's file of its kind (Debian's en-us: 3 MB, 27 MB, 3 MB).
constexpr std::uint64_t kMaxAcousticFileBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMaxLanguageModelBytes = std::uint64_t{128} << 20;
constexpr std::uint64_t kMaxDictionaryBytes = std::uint64_t{32} << 20;

// The acoustic model, language model and dictionary of a model folder: either the folder of
// Debian's layout (en-us/, en-us.lm.bin, cmudict-en-us.dict) or any folder with one
// acoustic-model subfolder, one *.lm.bin and one *.dict.
std::optional<ModelFiles> findModel(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    ModelFiles f;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const auto& p = e.path();
        const std::string name = p.filename().string();
        if (e.is_directory(ec) && std::filesystem::exists(p / "mdef", ec))
            f.hmm = p;
        else if (name.size() > 7 && name.ends_with(".lm.bin") && name.find("phone") == std::string::npos)
            f.lm = p;
        else if (name.ends_with(".dict") || name.ends_with(".dic"))
            f.dict = p;
    }
    if (f.hmm.empty() || f.dict.empty()) return std::nullopt;
    return f;
}

// A model's files as the kit opened and checked them (each a regular file within its kind's
// bound, each text file read as the engine reads it), and a private folder of names that lead to
// those very descriptors for pocketsphinx, which takes names only: what it reads cannot be swapped
// for a FIFO, a device or another file once checked, and it finds no other file (a file of the
// model folder not named here is never handed over). The folder goes with the object.
class StagedModel {
public:
    // Opens and checks every file; with `link`, also makes the folder of names.
    static Result<std::unique_ptr<StagedModel>> stage(const ModelFiles& files, bool link) {
        auto staged = std::make_unique<StagedModel>();
        if (link) {
            std::error_code ec;
            std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
            if (ec) temporary = "/tmp";
            // What runs killed midway left behind goes first (once a run).
            static std::once_flag tidied;
            std::call_once(tidied, [&] { removeStaleSpeechFolders(temporary); });
            auto folder = PrivateSpeechFolder::make(temporary);
            if (!folder) return folder.error();
            staged->m_folder = std::move(*folder);
        }
        for (const char* name : kAcousticFiles) {
            auto st = staged->add(files.hmm / name, kMaxAcousticFileBytes, std::filesystem::path("hmm") / name,
                                  std::string(name) == "mdef");
            if (!st) return st.error();
        }
        // Parsed as options: one naming a further file is not followed.
        if (auto why = featureParametersFollowOtherFiles(staged->m_contents["feat.params"]))
            return Error{(files.hmm / "feat.params").string() + " " + *why};
        if (auto st = staged->add(files.dict, kMaxDictionaryBytes, "model.dict", true); !st) return st.error();
        if (!files.lm.empty())
            if (auto st = staged->add(files.lm, kMaxLanguageModelBytes, "model.lm.bin", true); !st) return st.error();
        if (!files.grammar.empty()) {
            if (auto st = staged->add(files.grammar, kMaxGrammarBytes, "grammar.gram", true); !st) return st.error();
            // JSGF's imports are looked for by name, beside the grammar and on JSGF_PATH: never
            // followed.
            if (auto why = grammarFollowsOtherFiles(staged->m_contents["grammar.gram"]))
                return Error{files.grammar.string() + " " + *why};
        }
        return staged;
    }

    std::string path(const std::filesystem::path& name) const { return (m_folder->path() / name).string(); }

private:
    // Opens one file; a missing one is an error when `required`. Small text files the checks
    // read (feat.params, the grammar) are kept.
    Status add(const std::filesystem::path& file, std::uint64_t maxBytes, const std::filesystem::path& as,
               bool required) {
        auto opened = openRegularFile(file, maxBytes);
        if (!opened) return opened.error();
        if (!opened->has_value()) {
            if (required) return Error{file.string() + " cannot be read: there is no such file"};
            return {};
        }
        OpenFile& open = **opened;
        const std::string key = as.filename().string();
        if (key == "feat.params" || key == "grammar.gram") {
            std::string text(static_cast<size_t>(open.size()), '\0');
            const ssize_t n = ::pread(open.fd(), text.data(), text.size(), 0);
            if (n < 0) return Error{file.string() + " cannot be read"};
            text.resize(static_cast<size_t>(n));
            m_contents[key] = std::move(text);
        }
        if (m_folder)
            if (!m_folder->link(as, open.reopenPath()))
                return Error{"the speech model's file " + file.string() + " cannot be handed over"};
        m_open.push_back(std::move(open));
        return {};
    }

    std::unique_ptr<PrivateSpeechFolder> m_folder;
    std::vector<OpenFile> m_open;
    std::map<std::string, std::string> m_contents;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The decoder of one model: loaded once, used only on the decoding queue.

struct SpeechRecognitionTask::Model {
    ps_decoder_t* ps = nullptr;
    cmd_ln_t* config = nullptr;
    const void* owner = nullptr;  // the task whose utterance is open
    bool inUtterance = false;
    std::string failure;

    ~Model() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }

    static Model& forKey(const std::string& key) {
        static auto* cache = new std::map<std::string, std::unique_ptr<Model>>();
        auto& slot = (*cache)[key];
        if (!slot) {
            slot = std::make_unique<Model>();
            slot->load(key);
        }
        return *slot;
    }

    void load(const std::string& key) {
        const auto sep = key.find('\n');
        const std::string dir = key.substr(0, sep);
        const std::string grammar = sep == std::string::npos ? "" : key.substr(sep + 1);
        auto files = findModel(dir);
        if (!files || (grammar.empty() && files->lm.empty())) {
            failure = "No speech model in " + dir;
            log("Speech recognition: " + failure);
            return;
        }
        if (!grammar.empty()) files->lm.clear(), files->grammar = grammar;
        // Checked again as it is handed over (the folder may have changed since make()).
        auto staged = StagedModel::stage(*files, true);
        if (!staged) {
            failure = "the speech model cannot be used: " + staged.error().description;
            log("Speech recognition: " + failure);
            return;
        }
        const std::string hmm = (*staged)->path("hmm"), dict = (*staged)->path("model.dict");
        // The final result comes in milliseconds instead of seconds without the second and
        // third passes, at the same error rate.
        if (grammar.empty())
            config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm",
                                 (*staged)->path("model.lm.bin").c_str(), "-dict", dict.c_str(), "-fwdflat", "no",
                                 "-bestpath", "no", "-logfn", "/dev/null", nullptr);
        else
            config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-jsgf",
                                 (*staged)->path("grammar.gram").c_str(), "-dict", dict.c_str(), "-fwdflat", "no",
                                 "-bestpath", "no", "-logfn", "/dev/null", nullptr);
        if (config) ps = ps_init(config);
        if (!ps) {
            failure = "The speech model in " + dir + (grammar.empty() ? "" : " with the grammar " + grammar) +
                      " could not be loaded";
            log("Speech recognition: " + failure);
        }
    }
};

// Per-task decoding state (decoding queue only).
struct SpeechRecognitionTask::Decoding {
    std::unique_ptr<RateConverter> converter;
    double inputRate = 0;
    std::vector<float> resampled;
    std::vector<std::int16_t> pcm;
    size_t pcmUsed = 0;
    bool heardSpeech = false;  // the open utterance holds speech
    std::int64_t stretchSamples = 0;
    std::optional<std::string> held;  // the last stretch, reported when the next one ends
    std::vector<std::string> all;     // every stretch (partial-results mode)
    std::string lastPartial;
    size_t lastPartialWords = 0;
    std::int64_t sinceReport = 0;    // samples decoded since the words so far were last looked at
    bool stretchUnreported = false;  // a stretch ended after that look
};

// ---------------------------------------------------------------------------------------------
// Request

std::shared_ptr<SpeechAudioBufferRecognitionRequest> SpeechAudioBufferRecognitionRequest::make() {
    return std::shared_ptr<SpeechAudioBufferRecognitionRequest>(new SpeechAudioBufferRecognitionRequest());
}

void SpeechAudioBufferRecognitionRequest::append(const AudioPCMBuffer& buffer) {
    const int frames = buffer.frameLength();
    const int channels = buffer.format().channels;
    if (frames <= 0 || channels <= 0) return;
    Chunk chunk;
    chunk.sampleRate = buffer.format().sampleRate;
    chunk.samples.assign(buffer.channelData(0), buffer.channelData(0) + frames);
    for (int c = 1; c < channels; ++c) {
        const float* s = buffer.channelData(c);
        for (int i = 0; i < frames; ++i) chunk.samples[i] += s[i];
    }
    if (channels > 1)
        for (float& v : chunk.samples) v /= static_cast<float>(channels);
    std::shared_ptr<SpeechRecognitionTask> task;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended) return;
        task = m_task.lock();
        if (!task) {
            m_unclaimedSeconds += frames / chunk.sampleRate;
            while (m_unclaimedSeconds > kMaxUnclaimedSeconds && !m_chunks.empty()) {
                m_unclaimedSeconds -= m_chunks.front().samples.size() / m_chunks.front().sampleRate;
                m_chunks.pop_front();
            }
        }
        m_chunks.push_back(std::move(chunk));
    }
    if (task) task->scheduleDrain();
}

void SpeechAudioBufferRecognitionRequest::endAudio() {
    std::shared_ptr<SpeechRecognitionTask> task;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended) return;
        m_ended = true;
        task = m_task.lock();
    }
    if (task) task->scheduleDrain();
}

bool SpeechAudioBufferRecognitionRequest::isAudioEnded() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void SpeechAudioBufferRecognitionRequest::take(std::deque<Chunk>& into, bool& ended) {
    std::lock_guard lock(m_mutex);
    into.swap(m_chunks);
    m_chunks.clear();
    m_unclaimedSeconds = 0;
    ended = m_ended;
}

// ---------------------------------------------------------------------------------------------
// Task

SpeechRecognitionTask::~SpeechRecognitionTask() = default;

SpeechRecognitionTaskState SpeechRecognitionTask::state() const {
    return static_cast<SpeechRecognitionTaskState>(m_state.load());
}

void SpeechRecognitionTask::cancel() {
    if (m_done.load() || m_cancelled.exchange(true)) return;
    m_state = static_cast<int>(SpeechRecognitionTaskState::Canceling);
    scheduleDrain();
}

void SpeechRecognitionTask::scheduleDrain() {
    if (m_drainScheduled.exchange(true)) return;
    SpeechRecognizer::decodingQueue().async([self = shared_from_this()] {
        self->m_drainScheduled = false;
        self->drain();
    });
}

void SpeechRecognitionTask::deliver(std::optional<SpeechRecognitionResult> result, std::optional<Error> error) {
    if (m_done.load()) return;
    const bool last = error.has_value() || (result && result->isFinal());
    if (last) {
        m_done = true;
        m_state = static_cast<int>(SpeechRecognitionTaskState::Completed);
    }
    DispatchQueue::main().async(
        [self = shared_from_this(), result = std::move(result), error = std::move(error), last] {
            if (self->m_handler) self->m_handler(result, error);
            if (last) self->m_handler = nullptr;  // releases what the handler holds
        });
}

void SpeechRecognitionTask::drain() {
    if (m_done.load()) return;
    Model& model = Model::forKey(m_modelKey);
    if (!m_decoding) m_decoding = std::make_unique<Decoding>();
    Decoding& d = *m_decoding;

    auto closeUtterance = [&]() -> std::string {
        std::string text;
        if (model.ps && model.owner == this && model.inUtterance) {
            ps_end_utt(model.ps);
            if (const char* hyp = ps_get_hyp(model.ps, nullptr)) text = hyp;
            model.inUtterance = false;
        }
        if (model.owner == this) model.owner = nullptr;
        d.heardSpeech = false;
        d.stretchSamples = 0;
        return text;
    };

    if (m_cancelled.load()) {
        std::deque<SpeechAudioBufferRecognitionRequest::Chunk> dropped;
        bool ended = false;
        m_request->take(dropped, ended);
        closeUtterance();
        deliver(std::nullopt, Error{"Recognition request was canceled", 301, "kLSRErrorDomain"});
        return;
    }

    m_state = static_cast<int>(SpeechRecognitionTaskState::Running);
    std::deque<SpeechAudioBufferRecognitionRequest::Chunk> chunks;
    bool ended = false;
    m_request->take(chunks, ended);
    const bool partial = m_request->shouldReportPartialResults;

    auto joined = [&] {
        std::string s;
        for (auto& t : d.all) s += (s.empty() ? "" : " ") + t;
        return s;
    };
    auto stretchEnded = [&](const std::string& text) {
        if (text.empty()) return;
        if (partial) {
            d.all.push_back(text);
            d.stretchUnreported = true;
            return;
        }
        if (d.held) deliver(SpeechRecognitionResult(*d.held, false), std::nullopt);
        d.held = text;
    };

    if (model.ps) {
        for (auto& chunk : chunks) {
            if (chunk.sampleRate != d.inputRate || !d.converter) {
                d.converter = std::make_unique<RateConverter>(1, chunk.sampleRate, kDecodeRate);
                d.inputRate = chunk.sampleRate;
            }
            d.resampled.clear();
            if (d.converter->isPassThrough())
                d.resampled = chunk.samples;
            else
                d.converter->process(chunk.samples.data(), static_cast<int>(chunk.samples.size()), false, d.resampled);
            for (float v : d.resampled)
                d.pcm.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
            while (d.pcm.size() - d.pcmUsed >= static_cast<size_t>(kBlock)) {
                if (model.owner != this) {
                    // Another task's utterance is abandoned (its task was cancelled or replaced).
                    if (model.inUtterance) ps_end_utt(model.ps);
                    ps_start_utt(model.ps);
                    model.inUtterance = true;
                    model.owner = this;
                    d.heardSpeech = false;
                    d.stretchSamples = 0;
                }
                ps_process_raw(model.ps, d.pcm.data() + d.pcmUsed, kBlock, FALSE, FALSE);
                d.pcmUsed += kBlock;
                d.sinceReport += kBlock;
                bool inSpeech = ps_get_in_speech(model.ps) != 0;
                if (inSpeech) d.heardSpeech = true;
                if (d.heardSpeech) d.stretchSamples += kBlock;
                if (d.heardSpeech &&
                    (!inSpeech || d.stretchSamples >= SpeechRecognizer::kMaxStretchSeconds * kDecodeRate)) {
                    stretchEnded(closeUtterance());
                    inSpeech = false;
                }
                // The words so far: every ended stretch and the open one's best guess, looked at
                // once per interval of audio while there is speech or an ended stretch to tell.
                if (partial && (inSpeech || d.stretchUnreported) &&
                    d.sinceReport >= SpeechAudioBufferRecognitionRequest::kPartialResultInterval * kDecodeRate) {
                    const double lookStart = threadCpuSeconds();
                    d.sinceReport = 0;
                    d.stretchUnreported = false;
                    std::string now = joined();
                    if (inSpeech)
                        if (const char* hyp = ps_get_hyp(model.ps, nullptr))
                            for (auto& w : splitWords(hyp)) now += (now.empty() ? "" : " ") + w;
                    // The open stretch's guess may fall back to fewer words for a moment while
                    // the decoder weighs its paths: such a step back is not told.
                    const size_t count = splitWords(now).size();
                    if (!now.empty() && now != d.lastPartial && count >= d.lastPartialWords) {
                        d.lastPartial = now;
                        d.lastPartialWords = count;
                        deliver(SpeechRecognitionResult(now, false), std::nullopt);
                        ++partialStats().reports;
                    }
                    const double spent = threadCpuSeconds() - lookStart;
                    auto& stats = partialStats();
                    ++stats.looks;
                    stats.seconds += spent;
                    stats.maxSeconds = std::max(stats.maxSeconds, spent);
                }
            }
            if (d.pcmUsed > 0 && d.pcmUsed * 2 > d.pcm.size()) {
                d.pcm.erase(d.pcm.begin(), d.pcm.begin() + static_cast<std::ptrdiff_t>(d.pcmUsed));
                d.pcmUsed = 0;
            }
        }
    }
    if (!ended) return;

    // The end of the audio: the rest of the buffer and the open stretch.
    std::string last;
    if (model.ps) {
        if (d.converter && !d.converter->isPassThrough()) {
            d.resampled.clear();
            d.converter->process(nullptr, 0, true, d.resampled);
            for (float v : d.resampled)
                d.pcm.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
        }
        const size_t rest = d.pcm.size() - d.pcmUsed;
        if (rest > 0 && model.owner == this && model.inUtterance)
            ps_process_raw(model.ps, d.pcm.data() + d.pcmUsed, rest, FALSE, FALSE);
        last = closeUtterance();
    }
    d.pcm.clear();
    d.pcmUsed = 0;
    if (partial) {
        if (!last.empty()) d.all.push_back(last);
        deliver(SpeechRecognitionResult(joined(), true), std::nullopt);
    } else if (!last.empty()) {
        if (d.held) deliver(SpeechRecognitionResult(*d.held, false), std::nullopt);
        deliver(SpeechRecognitionResult(last, true), std::nullopt);
    } else {
        deliver(SpeechRecognitionResult(d.held.value_or(""), true), std::nullopt);
    }
    m_decoding.reset();
}

// ---------------------------------------------------------------------------------------------
// Recogniser

SpeechRecognizer::PartialResultStats SpeechRecognizer::partialResultStats() {
    PartialResultStats copy;
    decodingQueue().sync([&] { copy = partialStats(); });
    return copy;
}

void SpeechRecognizer::resetPartialResultStats() {
    decodingQueue().sync([] { partialStats() = {}; });
}

DispatchQueue& SpeechRecognizer::decodingQueue() {
    static auto* queue = new DispatchQueue("kit.speech.decoding");
    return *queue;
}

std::vector<std::string> SpeechRecognizer::supportedLocales() {
    if (!findModel(defaultModelDir())) return {};
    return {"en_AU", "en_CA", "en_GB", "en_IE", "en_IN", "en_NZ", "en_US", "en_ZA"};
}

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make(const std::string& localeIdentifier) {
    if (!isEnglish(localeIdentifier)) {
        log("Speech recognition: no model for the locale " + localeIdentifier);
        return nullptr;
    }
    if (auto ready = requireEngine(Engine::Recognition); !ready) {
        log("Speech recognition: " + ready.error().description);
        return nullptr;
    }
    const std::string dir = defaultModelDir();
    auto files = findModel(dir);
    const std::string grammar = Config::shared().get("speechGrammar");
    if (!files || (grammar.empty() && files->lm.empty())) {
        log("Speech recognition: no speech model in " + dir);
        return nullptr;
    }
    // Every file is looked at as it will be read (a FIFO, a device or a file beyond its kind's
    // bound is never handed to the decoder, which would wait on it for ever).
    ModelFiles checked = *files;
    if (!grammar.empty()) checked.lm.clear(), checked.grammar = grammar;
    if (auto staged = StagedModel::stage(checked, false); !staged) {
        const std::string& why = staged.error().description;
        if (!grammar.empty() && why.rfind(grammar, 0) == 0)
            log("Speech recognition: the grammar " + why);
        else
            log("Speech recognition: the speech model cannot be used: " + why);
        return nullptr;
    }
    std::shared_ptr<SpeechRecognizer> r(new SpeechRecognizer());
    r->m_locale = localeIdentifier;
    r->m_modelKey = grammar.empty() ? dir : dir + "\n" + grammar;
    // The model (some tens of MB) is loaded by the first recognition, on the decoding queue;
    // buffers that come meanwhile queue up.
    return r;
}

std::shared_ptr<SpeechRecognitionTask> SpeechRecognizer::recognitionTask(
    const std::shared_ptr<SpeechAudioBufferRecognitionRequest>& request, SpeechRecognitionTask::ResultHandler handler) {
    std::shared_ptr<SpeechRecognitionTask> task(new SpeechRecognitionTask());
    task->m_request = request;
    task->m_handler = std::move(handler);
    task->m_modelKey = m_modelKey;
    if (authorizationStatus() != SpeechRecognizerAuthorizationStatus::Authorized) {
        task->deliver(std::nullopt, Error{"Siri and Dictation are disabled", 1700, "kAFAssistantErrorDomain"});
        return task;
    }
    bool pending;
    {
        std::lock_guard lock(request->m_mutex);
        request->m_task = task;
        pending = !request->m_chunks.empty() || request->m_ended;
    }
    if (pending) task->scheduleDrain();
    return task;
}

namespace {
SpeechRecognizerAuthorizationStatus toAuthorization(PermissionState s) {
    switch (s) {
        case PermissionState::Granted:
            return SpeechRecognizerAuthorizationStatus::Authorized;
        case PermissionState::Denied:
            return SpeechRecognizerAuthorizationStatus::Denied;
        case PermissionState::Restricted:
            return SpeechRecognizerAuthorizationStatus::Restricted;
        case PermissionState::Undecided:
            break;
    }
    return SpeechRecognizerAuthorizationStatus::NotDetermined;
}
}  // namespace

SpeechRecognizerAuthorizationStatus SpeechRecognizer::authorizationStatus() {
    return toAuthorization(PermissionStore::shared().state(PermissionKind::SpeechRecognition));
}

void SpeechRecognizer::requestAuthorization(std::function<void(SpeechRecognizerAuthorizationStatus)> handler) {
    PermissionStore::shared().request(PermissionKind::SpeechRecognition,
                                      [handler = std::move(handler)](PermissionState s) {
                                          if (handler) handler(toAuthorization(s));
                                      });
}

}  // namespace kit
