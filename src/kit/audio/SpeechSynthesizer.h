#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/audio/AudioBuffer.h"

namespace kit {

class AudioFilePlayer;
class DispatchQueue;

// One thing to say, with the platform's settings.
//
// How the settings reach espeak-ng:
// - rate: 0...1 with 0.5 the normal speed. espeak-ng speaks 80...450 words a minute with 175
//   normal; 0...0.5 maps linearly onto 80...175 and 0.5...1 onto 175...450.
// - pitchMultiplier: 0.5...2 with 1 normal. espeak-ng's base pitch is 0...100 with 50 normal;
//   pitch = 50 + 50 * log2(multiplier), so 0.5 gives 0, 1 gives 50 and 2 gives 100.
// - volume: 0...1 onto espeak-ng's amplitude 0...100 (its normal).
// - voice: the language of kit::Device::current().locale ("en_US" becomes "en-us"), falling back
//   to the bare language and then to English.
// Values outside the ranges are clamped.
struct SpeechUtterance {
    std::string speechString;
    float rate = 0.5f;
    float pitchMultiplier = 1.0f;
    float volume = 1.0f;
    // A language tag such as "en-GB"; empty: the device's language.
    std::string voiceLanguage;
    // Tells utterances apart in the delegate's notices (copies share it).
    std::uint64_t identifier;

    explicit SpeechUtterance(std::string text = {});

    static constexpr float minimumSpeechRate = 0.0f;
    static constexpr float maximumSpeechRate = 1.0f;
    static constexpr float defaultSpeechRate = 0.5f;
    // The espeak-ng settings for these values.
    int espeakRate() const;
    int espeakPitch() const;
    int espeakVolume() const;
    std::string espeakLanguage() const;
};

class SpeechSynthesizer;

// Notices of a synthesizer, on the main queue.
class SpeechSynthesizerDelegate {
public:
    virtual ~SpeechSynthesizerDelegate() = default;
    virtual void speechSynthesizerDidStart(SpeechSynthesizer&, const SpeechUtterance&) {}
    virtual void speechSynthesizerDidFinish(SpeechSynthesizer&, const SpeechUtterance&) {}
    virtual void speechSynthesizerDidCancel(SpeechSynthesizer&, const SpeechUtterance&) {}
};

// Speech through espeak-ng. speak() queues utterances and plays them, one after the other, into
// the program's output; write() renders one into buffers instead. espeak-ng is one global
// engine: every synthesis runs on one worker queue.
class SpeechSynthesizer {
public:
    // Buffers of 22050 Hz mono float, in order, on the synthesizer's worker thread; the last one
    // is empty (frame length 0) and marks the end.
    using BufferCallback = std::function<void(const AudioPCMBuffer&)>;

    SpeechSynthesizer();
    ~SpeechSynthesizer();
    SpeechSynthesizer(const SpeechSynthesizer&) = delete;
    SpeechSynthesizer& operator=(const SpeechSynthesizer&) = delete;

    // Not owned; cleared or outliving the synthesizer. Notices arrive on the main queue.
    void setDelegate(SpeechSynthesizerDelegate* delegate);

    void speak(const SpeechUtterance& utterance);
    // Renders into buffers; the delegate's finish notice follows the last buffer.
    void write(const SpeechUtterance& utterance, BufferCallback callback);
    bool isSpeaking() const;
    // Drops what is queued and stops what is playing (the delegate hears of a cancel).
    void stopSpeaking();

    // Synthesises on the calling thread (serialised with every other synthesis): the whole
    // utterance as one 22050 Hz mono buffer. Empty for an empty text.
    static AudioPCMBuffer synthesize(const SpeechUtterance& utterance);
    static AudioFormat outputFormat() { return AudioFormat{22050, 1}; }

private:
    struct State;
    void startNext();
    std::shared_ptr<State> m_state;
};

}  // namespace kit
