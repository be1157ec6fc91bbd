/*
 * Speaks a text aloud and records a second rendering of it to an AAC file. speakToFile creates an
 * exclusive partial file, opens the writer and puts it, with a rate converter, into the Shared
 * block. It then has the synthesizer write one utterance, whose buffers are converted to 44100 Hz
 * mono and appended on the synthesizer's thread, and speak another. When the written utterance
 * finishes, the file is closed and committed onto the target only if closing succeeded, no write
 * failed and something was written; only then does the completion run.
 */
#include "talk/TextToSpeechFileWriter.h"

#include <system_error>
#include <vector>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/core/AtomicFile.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"

namespace {
const kit::AudioFormat kFileFormat{44100, 1};
}

TextToSpeechFileWriter::TextToSpeechFileWriter() {
    m_synthesizer.setDelegate(this);
}

TextToSpeechFileWriter::~TextToSpeechFileWriter() {
    m_synthesizer.setDelegate(nullptr);
    std::lock_guard lock(m_shared->mutex);
    // Set under the lock, so a buffer callback still holding the Shared block either finishes its
    // write first or sees alive false and writes nothing.
    m_shared->alive = false;
    if (m_shared->outputFile) {
        (void)m_shared->outputFile->close();
        m_shared->outputFile.reset();
    }
    m_partial.reset();  // an unfinished file leaves nothing
}

std::filesystem::path TextToSpeechFileWriter::targetURL() {
    return kit::Paths::documents() / "textToSpeech.m4a";
}

void TextToSpeechFileWriter::speakToFile(const std::string& text, Completion completion) {
    // A rendering is under way while m_utterance holds an identifier; the refused call's
    // completion is dropped.
    if (m_utterance) {
        kit::log("showAlert The speech file is still being written");
        return;
    }
    kit::SpeechUtterance utterance(text);
    kit::AudioFileSettings settings;
    settings.type = kit::AudioFileType::M4aAac;
    settings.sampleRate = kFileFormat.sampleRate;
    settings.channels = kFileFormat.channels;
    settings.quality = kit::AudioQuality::High;
    // A fresh hidden file beside the target, made exclusively (".textToSpeech.m4a.<pid>-<n>.partial"),
    // put in its place only when complete.
    auto partial = kit::AtomicFile::create(targetURL(), kit::ExistingFile::Replaced, ".partial");
    if (!partial) {
        kit::log("showAlert " + partial.error().localizedDescription());
        return;
    }
    auto file = kit::AudioFile::openForWriting(**partial, settings);
    if (!file) {
        kit::log("showAlert " + file.error().localizedDescription());
        return;
    }
    // m_partial is kept only once the writer has opened; on an earlier failure the local partial
    // goes out of scope here.
    m_partial = std::move(*partial);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->outputFile = *file;
        // Converts one channel from the synthesizer's rate to 44100 Hz; at 22050 Hz in, 100 frames
        // come out as about 200.
        m_shared->converter = std::make_shared<kit::RateConverter>(1, kit::SpeechSynthesizer::outputFormat().sampleRate,
                                                                   kFileFormat.sampleRate);
        m_shared->writeError.reset();
    }
    m_utterance = utterance.identifier;
    m_completion = std::move(completion);
    // The synthesizer's buffers go to the file on its thread; the notice of the end comes on
    // the main queue after the last of them.
    m_synthesizer.write(utterance, [shared = m_shared](const kit::AudioPCMBuffer& buffer) {
        std::lock_guard lock(shared->mutex);
        if (!shared->alive || !shared->outputFile) return;
        std::vector<float> converted;
        // A zero-length buffer marks the end: the converter is called with no data and the end
        // flag set.
        const bool end = buffer.frameLength() == 0;
        shared->converter->process(end ? nullptr : buffer.channelData(0), buffer.frameLength(), end, converted);
        if (converted.empty()) return;
        auto block =
            kit::AudioPCMBuffer::fromInterleaved(kFileFormat, converted.data(), static_cast<int>(converted.size()));
        // Only the first write error is kept and logged; later buffers are still written.
        if (auto st = shared->outputFile->write(block); !st && !shared->writeError) {
            shared->writeError = st.error().localizedDescription();
            kit::log("showAlert " + *shared->writeError);
        }
    });
    // A separate utterance for the speaker, with its own identifier, so its finish notice is the
    // one ignored in speechSynthesizerDidFinish.
    kit::SpeechUtterance aloud(text);
    m_synthesizer.speak(aloud);
}

void TextToSpeechFileWriter::speechSynthesizerDidFinish(kit::SpeechSynthesizer&,
                                                        const kit::SpeechUtterance& utterance) {
    if (!m_utterance || *m_utterance != utterance.identifier) return;  // the spoken copy
    m_utterance.reset();
    std::shared_ptr<kit::AudioFile> file;
    std::optional<std::string> writeError;
    {
        std::lock_guard lock(m_shared->mutex);
        file = std::move(m_shared->outputFile);
        // After this the buffer callback finds no file and returns, so late buffers cannot reach a
        // file being closed.
        m_shared->outputFile.reset();
        writeError = m_shared->writeError;
    }
    auto partial = std::move(m_partial);
    if (!file || !partial) return;
    auto closed = file->close();
    if (!closed || writeError || file->length() == 0) {
        if (!closed) kit::log("showAlert " + closed.error().localizedDescription());
        // "Nothing was spoken" is reported only when the file closed cleanly and empty with no
        // write error; a write error was already logged when it happened.
        if (file->length() == 0 && closed && !writeError) kit::log("showAlert Nothing was spoken");
        return;  // the partial file goes with `partial`
    }
    const auto target = targetURL();
    if (auto st = partial->commit(); !st) {
        kit::log("showAlert " + st.error().localizedDescription());
        return;
    }
    auto completion = std::move(m_completion);
    // Cleared before the call, so a completion that starts the next rendering keeps that
    // rendering's completion.
    m_completion = nullptr;
    if (completion) completion(target);
}
