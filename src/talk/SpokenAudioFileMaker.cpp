/*
 * Turns text into an audio file through a speech synthesizer, one utterance at a time; requests
 * made while one is running wait in m_waiting in arrival order. Buffers reach writeBuffer on the
 * synthesizer's thread. The first non-empty buffer opens a partial file in the target's format,
 * and later buffers are appended to it. When the delegate's finish call matches the current
 * utterance, the file is closed and committed over the target, the continuation runs and the next
 * waiting request starts. m_mutex guards the output, partial file and target between the two
 * threads, and the shared m_guard tells buffer callbacks whether the maker still lives.
 */
#include "talk/SpokenAudioFileMaker.h"

#include <system_error>

#include "kit/audio/AudioFile.h"
#include "kit/core/AtomicFile.h"
#include "kit/core/Console.h"

// Registers this object so the synthesizer's finish calls reach it; the destructor clears this
// again.
SpokenAudioFileMaker::SpokenAudioFileMaker() {
    synthesizer.setDelegate(this);
}

SpokenAudioFileMaker::~SpokenAudioFileMaker() {
    synthesizer.setDelegate(nullptr);
    {
        std::lock_guard guard(m_guard->mutex);
        m_guard->alive = false;
    }
    std::lock_guard lock(m_mutex);
    if (m_output) {
        (void)m_output->close();
        m_output.reset();
    }
    m_partial.reset();  // an unfinished file leaves nothing
}

void SpokenAudioFileMaker::makeAudioFile(const std::string& text, const std::filesystem::path& url,
                                         Continuation continuation) {
    Request request{text, url, std::move(continuation)};
    // A set m_utterance means a rendering is still running, so the request is queued behind it.
    if (m_utterance) {
        m_waiting.push_back(std::move(request));
        return;
    }
    writeUtterance(std::move(request));
}

void SpokenAudioFileMaker::writeUtterance(Request request) {
    kit::SpeechUtterance utterance(request.text);
    m_audioMakerContinuation = std::move(request.continuation);
    // The identifier is kept so speechSynthesizerDidFinish can ignore finish calls for any other
    // utterance.
    m_utterance = utterance.identifier;
    {
        std::lock_guard lock(m_mutex);
        // Leftovers of an earlier rendering are dropped; resetting the partial file leaves nothing
        // behind.
        m_output.reset();
        m_partial.reset();
        m_targetURL = request.url;
    }
    // The buffers arrive on the synthesizer's thread, while the maker lives.
    synthesizer.write(utterance, [this, guard = m_guard, url = request.url](const kit::AudioPCMBuffer& buffer) {
        std::lock_guard lock(guard->mutex);
        if (guard->alive) writeBuffer(buffer, url);
    });
}

void SpokenAudioFileMaker::writeBuffer(const kit::AudioPCMBuffer& buffer, const std::filesystem::path& url) {
    // Empty buffers are skipped, so an utterance that yields no audio creates no file.
    if (buffer.frameLength() == 0) return;
    std::lock_guard lock(m_mutex);
    // The first buffer fixes the file's sample rate and channel count. When the partial file or
    // audio file cannot be made, each later buffer tries again.
    if (!m_output) {
        kit::AudioFileSettings settings;
        settings.type = kit::AudioFileSettings::typeForPath(url);
        settings.sampleRate = buffer.format().sampleRate;
        settings.channels = buffer.format().channels;
        settings.commonFormat = kit::CommonFormat::Float32;
        // Beside the target, under a name no other rendering uses, made exclusively
        // (".<name>.<pid>-<n>.partial"), and put in its place only when complete.
        auto partial = kit::AtomicFile::create(url, kit::ExistingFile::Replaced, ".partial");
        if (!partial) {
            kit::log("Error writing to audio file: " + partial.error().localizedDescription());
            return;
        }
        auto file = kit::AudioFile::openForWriting(**partial, settings);
        if (!file) {
            kit::log("Error writing to audio file: " + file.error().localizedDescription());
            return;
        }
        m_output = *file;
        m_partial = std::move(*partial);
    }
    if (auto st = m_output->write(buffer); !st)
        kit::log("Error writing to audio file: " + st.error().localizedDescription());
}

void SpokenAudioFileMaker::speechSynthesizerDidFinish(kit::SpeechSynthesizer&, const kit::SpeechUtterance& utterance) {
    kit::log("speechSynthesizer didFinish utterance: " + utterance.speechString);
    // A finish call for another utterance, or one that comes after the continuation was used,
    // changes nothing.
    if (!m_utterance || *m_utterance != utterance.identifier || !m_audioMakerContinuation) {
        kit::log("Error: Continuation ya fue utilizada o no está inicializada.");
        return;
    }
    std::unique_ptr<kit::AtomicFile> complete;
    {
        std::lock_guard lock(m_mutex);
        if (m_output) {
            auto st = m_output->close();
            m_output.reset();
            // Only a clean close hands the partial file on. Otherwise the reset below discards it
            // and the old target stays untouched.
            if (st)
                complete = std::move(m_partial);
            else
                kit::log("Error writing to audio file: " + st.error().localizedDescription());
        }
        m_partial.reset();
    }
    // The complete file into place, replacing the old one in one step.
    if (complete)
        if (auto st = complete->commit(); !st)
            kit::log("Error writing to audio file: " + st.error().localizedDescription());
    // The state is cleared before the call, so the continuation sees the maker idle.
    Continuation continuation = std::move(m_audioMakerContinuation);
    m_audioMakerContinuation = nullptr;
    m_utterance.reset();
    // This copy keeps the flag readable even if the continuation destroys the maker.
    auto guard = m_guard;
    continuation(true, 0);
    if (!guard->alive) return;  // the caller let the maker go
    if (!m_waiting.empty()) {
        Request next = std::move(m_waiting.front());
        m_waiting.pop_front();
        writeUtterance(std::move(next));
    }
}
