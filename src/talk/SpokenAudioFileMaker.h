#pragma once
#include <deque>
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
class AudioPCMBuffer;
}  // namespace kit

// Turns one text into one sound file with the speech synthesizer and tells its caller when the
// file is complete and closed.
//
// Renderings are served one at a time: a rendering asked for while another is under way waits
// for it, and every caller is resumed exactly once, in the order asked. The file is written
// under a temporary name next to `url` and renamed onto `url` only once it is closed, so a
// player never opens a partial file and a failed rendering leaves the old file as it was.
class SpokenAudioFileMaker : public kit::SpeechSynthesizerDelegate {
public:
    // The suspended caller: resumed on the main queue with (success, dummy) = (true, 0).
    using Continuation = std::function<void(bool success, int dummy)>;

    SpokenAudioFileMaker();
    ~SpokenAudioFileMaker() override;
    SpokenAudioFileMaker(const SpokenAudioFileMaker&) = delete;
    SpokenAudioFileMaker& operator=(const SpokenAudioFileMaker&) = delete;

    // Main thread. Renders `text` into `url` (the container follows the extension; an
    // existing file is replaced) and then resumes `continuation`.
    void makeAudioFile(const std::string& text, const std::filesystem::path& url, Continuation continuation);

    // The synthesizer's finish notice (main queue).
    void speechSynthesizerDidFinish(kit::SpeechSynthesizer& synthesizer,
                                    const kit::SpeechUtterance& utterance) override;

    kit::SpeechSynthesizer synthesizer;

private:
    struct Request {
        std::string text;
        std::filesystem::path url;
        Continuation continuation;
    };
    void writeUtterance(Request request);
    void writeBuffer(const kit::AudioPCMBuffer& buffer, const std::filesystem::path& url);

    std::mutex m_mutex;                          // the file is written on the synthesizer's thread
    std::shared_ptr<kit::AudioFile> m_output;    // `output`: the file being written
    std::unique_ptr<kit::AtomicFile> m_partial;  // where m_output goes until it is complete
    std::filesystem::path m_targetURL;
    Continuation m_audioMakerContinuation;     // `audioMakerContinuation`
    std::optional<std::uint64_t> m_utterance;  // the rendering under way
    std::deque<Request> m_waiting;
    // Shared with the buffer callbacks: they write only while the maker lives.
    struct Guard {
        std::mutex mutex;
        bool alive = true;
    };
    std::shared_ptr<Guard> m_guard = std::make_shared<Guard>();
};
