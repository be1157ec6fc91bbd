/*
 * Turns utterances into 22050 Hz mono float sound through espeak-ng, then plays it or hands it out
 * in buffers. Every synthesis goes through synthesizeChunks under one global mutex, which sets the
 * voice, rate, pitch and volume before each call. speak() queues utterances in the shared State.
 * startNext() takes the front one, renders it on the "kit.speech" queue, then starts an
 * AudioFilePlayer on the main queue; the player's finish handler clears the current utterance and
 * calls startNext() again. stopSpeaking() raises the generation, so work still in flight from
 * before it returns without effect, and posted work holds State only weakly.
 */
#include "kit/audio/SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include "kit/audio/AudioFilePlayer.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"

namespace kit {

namespace {

std::mutex g_espeakMutex;  // espeak-ng is one global engine with one global callback

struct SynthCall {
    std::function<void(const short*, int)> sink;
};

// espeak-ng hands back the SynthCall given to espeak_Synth as the events' user_data, so each chunk
// reaches that call's sink; chunks without events, samples or frames are skipped, and returning 0
// lets synthesis go on.
int synthCallback(short* wav, int numsamples, espeak_EVENT* events) {
    auto* call = events ? static_cast<SynthCall*>(events->user_data) : nullptr;
    if (call && wav && numsamples > 0) call->sink(wav, numsamples);
    return 0;
}

bool espeakReady() {
    // A function-local static, so initialisation runs once, on the first call; a failure is
    // remembered as well, and later calls return false without retrying.
    static const bool ready = [] {
        int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) return false;
        espeak_SetSynthCallback(&synthCallback);
        return true;
    }();
    return ready;
}

bool selectLanguage(const std::string& lang) {
    espeak_VOICE spec{};
    spec.languages = lang.c_str();
    return espeak_SetVoiceByProperties(&spec) == EE_OK;
}

// Runs espeak-ng on the calling thread, handing out int16 chunks as they come.
void synthesizeChunks(const SpeechUtterance& u, const std::function<void(const short*, int)>& sink) {
    std::lock_guard lock(g_espeakMutex);
    // An empty text yields no chunks, so synthesize() returns an empty buffer and speak() finishes
    // it at once.
    if (u.speechString.empty()) return;
    if (auto ready = requireEngine(Engine::Speech); !ready) {
        log(ready.error().description);
        return;
    }
    if (!espeakReady()) return;
    const std::string lang = u.espeakLanguage();
    // For example "pt-br" falls back to "pt" and then to "en"; a tag without '-' is tried twice
    // unchanged before English.
    if (!selectLanguage(lang)) {
        const std::string bare = lang.substr(0, lang.find('-'));
        if (!selectLanguage(bare)) selectLanguage("en");
    }
    espeak_SetParameter(espeakRATE, u.espeakRate(), 0);
    espeak_SetParameter(espeakPITCH, u.espeakPitch(), 0);
    espeak_SetParameter(espeakVOLUME, u.espeakVolume(), 0);
    // The stack-held call stays valid because output is synchronous: the callback runs on this
    // thread before espeak_Synth and espeak_Synchronize return. The size passed counts the
    // terminating NUL.
    SynthCall call{sink};
    espeak_Synth(u.speechString.c_str(), u.speechString.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                 &call);
    espeak_Synchronize();
}

AudioPCMBuffer toBuffer(const short* s, int n) {
    AudioPCMBuffer b(SpeechSynthesizer::outputFormat(), n);
    float* d = b.channelData(0);
    // Scales int16 to floats: -32768 gives -1.0 and 16384 gives 0.5.
    for (int i = 0; i < n; ++i) d[i] = s[i] / 32768.0f;
    b.setFrameLength(n);
    return b;
}

DispatchQueue& speechQueue() {
    static DispatchQueue queue("kit.speech");
    return queue;
}

SpeechUtterance withDeviceLanguage(SpeechUtterance u) {
    if (u.voiceLanguage.empty()) u.voiceLanguage = Device::current().locale;
    return u;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SpeechUtterance::SpeechUtterance(std::string text) : speechString(std::move(text)) {
    // Each constructed utterance takes the next number of a process-wide atomic counter, starting
    // at 1.
    static std::atomic<std::uint64_t> next{1};
    identifier = next++;
}

int SpeechUtterance::espeakRate() const {
    float r = std::isfinite(rate) ? std::clamp(rate, 0.0f, 1.0f) : 0.5f;
    // For example, with 80, 175 and 450 as minimum, normal and maximum, r = 0.25 gives 127.5 and
    // then 128, and r = 0.75 gives 312.5 and then 313. NaN or infinity counts as 0.5.
    double wpm = r <= 0.5f ? espeakRATE_MINIMUM + (espeakRATE_NORMAL - espeakRATE_MINIMUM) * (r / 0.5)
                           : espeakRATE_NORMAL + (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * ((r - 0.5) / 0.5);
    return static_cast<int>(std::lround(wpm));
}

int SpeechUtterance::espeakPitch() const {
    float m = std::isfinite(pitchMultiplier) ? std::clamp(pitchMultiplier, 0.5f, 2.0f) : 1.0f;
    // For example, a multiplier of 1.5 gives 50 + 50 × 0.585 = 79.2, which rounds to 79.
    return static_cast<int>(std::lround(50.0 + 50.0 * std::log2(m)));
}

int SpeechUtterance::espeakVolume() const {
    float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
    return static_cast<int>(std::lround(v * 100.0));
}

std::string SpeechUtterance::espeakLanguage() const {
    // "en_GB" becomes "en-gb"; an empty language becomes "en".
    std::string tag = voiceLanguage.empty() ? "en" : voiceLanguage;
    std::replace(tag.begin(), tag.end(), '_', '-');
    std::transform(tag.begin(), tag.end(), tag.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tag;
}

// ---------------------------------------------------------------------------------------------

struct SpeechSynthesizer::State {
    std::mutex mutex;
    SpeechSynthesizerDelegate* delegate = nullptr;
    SpeechSynthesizer* owner = nullptr;
    std::deque<SpeechUtterance> queue;
    std::optional<SpeechUtterance> current;
    std::shared_ptr<AudioFilePlayer> player;
    std::uint64_t generation = 0;
};

SpeechSynthesizer::SpeechSynthesizer() : m_state(std::make_shared<State>()) {
    // The destructor clears owner, and every later callback checks it before it sends a notice.
    m_state->owner = this;
}

SpeechSynthesizer::~SpeechSynthesizer() {
    std::lock_guard lock(m_state->mutex);
    m_state->delegate = nullptr;
    m_state->owner = nullptr;
    if (m_state->player) m_state->player->stop();
    m_state->player.reset();
    m_state->queue.clear();
}

void SpeechSynthesizer::setDelegate(SpeechSynthesizerDelegate* delegate) {
    std::lock_guard lock(m_state->mutex);
    m_state->delegate = delegate;
}

AudioPCMBuffer SpeechSynthesizer::synthesize(const SpeechUtterance& utterance) {
    const SpeechUtterance u = withDeviceLanguage(utterance);
    AudioPCMBuffer all(outputFormat(), 0);
    // Chunks arrive in order, so appending them builds the whole utterance in one buffer.
    synthesizeChunks(u, [&](const short* s, int n) { all.append(toBuffer(s, n)); });
    return all;
}

void SpeechSynthesizer::write(const SpeechUtterance& utterance, BufferCallback callback) {
    const SpeechUtterance u = withDeviceLanguage(utterance);
    std::weak_ptr<State> weak = m_state;
    // write() never touches queue, current or generation: it does not change isSpeaking(), and
    // stopSpeaking() does not cut it short.
    speechQueue().async([u, callback = std::move(callback), weak] {
        synthesizeChunks(u, [&](const short* s, int n) {
            if (callback) callback(toBuffer(s, n));
        });
        if (callback) callback(AudioPCMBuffer(outputFormat(), 0));
        DispatchQueue::main().async([u, weak] {
            auto st = weak.lock();
            if (!st) return;
            SpeechSynthesizerDelegate* d;
            SpeechSynthesizer* owner;
            {
                std::lock_guard lock(st->mutex);
                d = st->delegate;
                owner = st->owner;
            }
            // A synthesizer destroyed after the render gets no notice, since its destructor
            // cleared owner.
            if (d && owner) d->speechSynthesizerDidFinish(*owner, u);
        });
    });
}

void SpeechSynthesizer::speak(const SpeechUtterance& utterance) {
    bool idle;
    {
        std::lock_guard lock(m_state->mutex);
        // The device language is resolved when the utterance is queued, not when it is played.
        m_state->queue.push_back(withDeviceLanguage(utterance));
        idle = !m_state->current.has_value();
    }
    // When something is already current, its finish handler starts the next utterance instead.
    if (idle) startNext();
}

bool SpeechSynthesizer::isSpeaking() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->current.has_value();
}

void SpeechSynthesizer::stopSpeaking() {
    std::optional<SpeechUtterance> cancelled;
    SpeechSynthesizerDelegate* d;
    std::shared_ptr<AudioFilePlayer> player;
    {
        std::lock_guard lock(m_state->mutex);
        // Renders and finish handlers still pending compare this number with the one they captured
        // and give up when the two differ.
        ++m_state->generation;
        m_state->queue.clear();
        cancelled = std::move(m_state->current);
        m_state->current.reset();
        player = std::move(m_state->player);
        d = m_state->delegate;
    }
    // The player's finish handler sees the new generation and returns, so a cancel notice replaces
    // the finish notice.
    if (player) player->stop();
    // Only the utterance that was current gets a notice; dropped queued ones get none.
    if (cancelled && d) d->speechSynthesizerDidCancel(*this, *cancelled);
}

void SpeechSynthesizer::startNext() {
    SpeechUtterance u;
    std::uint64_t gen;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->current || m_state->queue.empty()) return;
        u = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        // current is set before the render begins, so isSpeaking() is already true during
        // synthesis.
        m_state->current = u;
        gen = m_state->generation;
    }
    std::weak_ptr<State> weak = m_state;
    speechQueue().async([u, weak, gen] {
        AudioPCMBuffer sound = synthesize(u);
        DispatchQueue::main().async([u, weak, gen, sound = std::move(sound)] {
            auto st = weak.lock();
            if (!st) return;
            SpeechSynthesizerDelegate* d;
            SpeechSynthesizer* owner;
            {
                std::lock_guard lock(st->mutex);
                // Stopped or destroyed while rendering: the sound is dropped and nothing starts.
                if (st->generation != gen || !st->owner) return;
                d = st->delegate;
                owner = st->owner;
            }
            if (d) d->speechSynthesizerDidStart(*owner, u);
            auto finish = [weak, gen, u] {
                auto st = weak.lock();
                if (!st) return;
                SpeechSynthesizerDelegate* d;
                SpeechSynthesizer* owner;
                {
                    std::lock_guard lock(st->mutex);
                    if (st->generation != gen || !st->owner) return;
                    st->current.reset();
                    st->player.reset();
                    d = st->delegate;
                    owner = st->owner;
                }
                if (d) d->speechSynthesizerDidFinish(*owner, u);
                // Called after the lock is released, because startNext takes the same mutex.
                owner->startNext();
            };
            // No frames, as with an empty text or an engine that cannot run, finishes at once,
            // with a start and a finish notice.
            if (sound.frameLength() == 0) {
                finish();
                return;
            }
            auto player = AudioFilePlayer::make(sound);
            player->setVolume(1.0f);
            player->setFinishHandler([finish](bool) { finish(); });
            {
                std::lock_guard lock(st->mutex);
                st->player = player;
            }
            player->play();
        });
    });
}

}  // namespace kit
