#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AudioBuffer.h"
#include "kit/core/Result.h"

namespace kit {

class DispatchQueue;
class SpeechRecognitionTask;

struct SpeechTranscription {
    std::string formattedString;
};

// One recognised stretch of speech (or, with partial results, the words so far).
class SpeechRecognitionResult {
public:
    SpeechRecognitionResult(std::string text, bool final) : m_best{std::move(text)}, m_final(final) {}
    const SpeechTranscription& bestTranscription() const { return m_best; }
    bool isFinal() const { return m_final; }

private:
    SpeechTranscription m_best;
    bool m_final;
};

// What the speech is for; the platform's values. Decoding here is the same for every hint: the
// hint travels with the request for callers that read it back.
enum class SpeechRecognitionTaskHint : int { Unspecified = 0, Dictation = 1, Search = 2, Confirmation = 3 };

// Audio handed to a recognition task buffer by buffer. append() may be called from any thread
// (the microphone tap): it only queues a mono copy for the task's decoding queue.
class SpeechAudioBufferRecognitionRequest : public std::enable_shared_from_this<SpeechAudioBufferRecognitionRequest> {
public:
    static std::shared_ptr<SpeechAudioBufferRecognitionRequest> make();

    // With partial results the task reports the words so far as they grow (all of the request's
    // words, not only the current stretch's), at most once per kPartialResultInterval of audio;
    // the last report, at the end of the audio, is final and holds every word.
    bool shouldReportPartialResults = true;
    bool requiresOnDeviceRecognition = false;
    // Unspecified: the recogniser's default hint applies.
    SpeechRecognitionTaskHint taskHint = SpeechRecognitionTaskHint::Unspecified;
    static constexpr double kPartialResultInterval = 0.25;

    void append(const AudioPCMBuffer& buffer);
    // No more audio follows: the task finishes its last stretch and reports the final result.
    void endAudio();
    bool isAudioEnded() const;

    // Before a task takes the request, at most this many seconds of audio are kept.
    static constexpr double kMaxUnclaimedSeconds = 30;

private:
    friend class SpeechRecognitionTask;
    friend class SpeechRecognizer;
    struct Chunk {
        double sampleRate = 0;
        std::vector<float> samples;  // mono
    };
    SpeechAudioBufferRecognitionRequest() = default;
    // Takes what is queued; `ended` tells whether endAudio() came after it.
    void take(std::deque<Chunk>& into, bool& ended);

    mutable std::mutex m_mutex;
    std::deque<Chunk> m_chunks;
    double m_unclaimedSeconds = 0;
    bool m_ended = false;
    std::weak_ptr<SpeechRecognitionTask> m_task;
};

enum class SpeechRecognitionTaskState { Starting, Running, Finishing, Canceling, Completed };

// A recognition in progress. Results (or one error) reach the handler on the main queue; after
// a final result or an error it reports nothing more.
class SpeechRecognitionTask : public std::enable_shared_from_this<SpeechRecognitionTask> {
public:
    using ResultHandler =
        std::function<void(const std::optional<SpeechRecognitionResult>& result, const std::optional<Error>& error)>;

    ~SpeechRecognitionTask();
    // Stops recognising; the handler gets one error ("Recognition request was canceled").
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    SpeechRecognitionTaskState state() const;

private:
    friend class SpeechRecognizer;
    friend class SpeechAudioBufferRecognitionRequest;
    struct Model;
    struct Decoding;
    SpeechRecognitionTask() = default;
    void scheduleDrain();
    void drain();  // decoding queue
    void deliver(std::optional<SpeechRecognitionResult> result, std::optional<Error> error);

    std::shared_ptr<SpeechAudioBufferRecognitionRequest> m_request;
    ResultHandler m_handler;
    std::string m_modelKey;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_drainScheduled{false};
    std::atomic<bool> m_done{false};
    std::atomic<int> m_state{0};
    std::unique_ptr<Decoding> m_decoding;  // decoding queue only
};

// The speech-recognition authorisation; the values are the platform's.
enum class SpeechRecognizerAuthorizationStatus : int { NotDetermined = 0, Denied = 1, Restricted = 2, Authorized = 3 };

// On-device speech recognition through pocketsphinx. English locales use the en-us model (the
// setting `speechModel` names another model folder); `speechGrammar` names a JSGF grammar used
// instead of the language model. The model loads once, on the decoding queue.
class SpeechRecognizer {
public:
    // Null (with one console line) when no model serves the locale or the model is missing.
    static std::shared_ptr<SpeechRecognizer> make(const std::string& localeIdentifier);
    // The English locales (language_REGION) when the model is installed; none otherwise.
    static std::vector<std::string> supportedLocales();

    // Whether the user lets the program recognise speech (kept by the permission store). A task
    // started without authorisation fails at once.
    static SpeechRecognizerAuthorizationStatus authorizationStatus();
    // Asks the user when undecided; `handler` runs once, on a background queue.
    static void requestAuthorization(std::function<void(SpeechRecognizerAuthorizationStatus)> handler);

    const std::string& localeIdentifier() const { return m_locale; }
    // The hint of requests that leave theirs unspecified.
    SpeechRecognitionTaskHint defaultTaskHint = SpeechRecognitionTaskHint::Unspecified;
    // The hint a task works with: the request's, or the default when the request leaves it open.
    SpeechRecognitionTaskHint taskHint(const SpeechAudioBufferRecognitionRequest& request) const {
        return request.taskHint == SpeechRecognitionTaskHint::Unspecified ? defaultTaskHint : request.taskHint;
    }
    bool isAvailable() const { return true; }
    bool supportsOnDeviceRecognition() const { return true; }

    std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        const std::shared_ptr<SpeechAudioBufferRecognitionRequest>& request,
        SpeechRecognitionTask::ResultHandler handler);

    // What telling the words so far has cost, process-wide (benchmarks): how often the decoder's
    // guess was looked at, how many reports that gave, and the CPU time spent beyond decoding.
    struct PartialResultStats {
        std::int64_t looks = 0;
        std::int64_t reports = 0;
        double seconds = 0;
        double maxSeconds = 0;
    };
    static PartialResultStats partialResultStats();
    static void resetPartialResultStats();

    // The serial queue every recognition decodes on (tests wait on it).
    static DispatchQueue& decodingQueue();
    // A stretch of speech longer than this is cut and reported as it stands.
    static constexpr double kMaxStretchSeconds = 30;

private:
    SpeechRecognizer() = default;
    std::string m_locale;
    std::string m_modelKey;  // model folder, plus the grammar when one is set
};

}  // namespace kit
