#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/audio/SpeechSynthesizer.h"

namespace kit {
class AtomicFile;
class AudioFile;
class RateConverter;
}  // namespace kit

// The speech step of the voice-effects test screen: speaks a text aloud and writes the same
// speech into "textToSpeech.m4a" in the documents folder (AAC, 44100 Hz, one channel, high
// quality). The completion gets the file's location only once the file is complete and
// closed; the file is written under a temporary name and moved into place at the end.
class TextToSpeechFileWriter : public kit::SpeechSynthesizerDelegate {
public:
    using Completion = std::function<void(const std::filesystem::path& url)>;

    TextToSpeechFileWriter();
    ~TextToSpeechFileWriter() override;
    TextToSpeechFileWriter(const TextToSpeechFileWriter&) = delete;
    TextToSpeechFileWriter& operator=(const TextToSpeechFileWriter&) = delete;

    static std::filesystem::path targetURL();

    // Main thread. When the file cannot be made, writes "showAlert " and the error's
    // description and does not call the completion. A second call while one is under way is
    // refused the same way.
    void speakToFile(const std::string& text, Completion completion);
    bool isWriting() const { return m_utterance.has_value(); }

    void speechSynthesizerDidFinish(kit::SpeechSynthesizer&, const kit::SpeechUtterance& utterance) override;

private:
    kit::SpeechSynthesizer m_synthesizer;  // speaks aloud and writes
    struct Shared {
        std::mutex mutex;
        bool alive = true;
        std::shared_ptr<kit::AudioFile> outputFile;
        std::shared_ptr<kit::RateConverter> converter;
        std::optional<std::string> writeError;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::optional<std::uint64_t> m_utterance;
    std::unique_ptr<kit::AtomicFile> m_partial;  // where the file goes until it is complete
    Completion m_completion;
};
