#include "listen/SpeechController.h"

#include <algorithm>

#include "kit/audio/AudioSession.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/MainThread.h"

namespace {

// "en-GB", "en_GB.UTF-8" and "en_GB@euro" all name en_GB.
std::string normalizedLocale(std::string id) {
    id = id.substr(0, id.find_first_of(".@"));
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

}  // namespace

kit::Result<std::shared_ptr<SpeechController>> SpeechController::make() {
    return makeFor(kit::Device::current().locale);
}

kit::Result<std::shared_ptr<SpeechController>> SpeechController::make(const std::string& localeIdentifier) {
    kit::log("Note: Locale is " + localeIdentifier);
    return makeFor(localeIdentifier);
}

kit::Result<std::shared_ptr<SpeechController>> SpeechController::makeFor(const std::string& localeIdentifier) {
    if (!localeSupported(localeIdentifier)) return kit::Error{kLocaleNotSupportedText, 0, kErrorDomain};
    auto recognizer = kit::SpeechRecognizer::make(normalizedLocale(localeIdentifier));
    if (!recognizer) return kit::Error{kLocaleNotSupportedText, 0, kErrorDomain};
    std::shared_ptr<SpeechController> controller(new SpeechController());
    controller->speechRecognizer = std::move(recognizer);
    controller->speechRecognizer->defaultTaskHint = kit::SpeechRecognitionTaskHint::Search;
    controller->audioEngine = kit::AudioEngine::make();
    return controller;
}

std::vector<std::string> SpeechController::supportedLocales() {
    return kit::SpeechRecognizer::supportedLocales();
}

bool SpeechController::localeSupported(const std::string& localeIdentifier) {
    const auto all = supportedLocales();
    return std::find(all.begin(), all.end(), normalizedLocale(localeIdentifier)) != all.end();
}

SpeechController::~SpeechController() {
    stopRecording();
}

void SpeechController::requestAuthorization(AuthorizationHandler handler) {
    kit::SpeechRecognizer::requestAuthorization([handler = std::move(handler)](auto status) {
        if (handler) handler(status == kit::SpeechRecognizerAuthorizationStatus::Authorized);
    });
}

void SpeechController::startRecording(TextHandler textHandler, ErrorHandler errorHandler) {
    // The answer comes on a background queue; everything after it happens on the main queue, so a
    // stop from the main thread never races the start.
    std::weak_ptr<SpeechController> weak = weak_from_this();
    const std::uint64_t stops = m_stops;
    requestAuthorization(
        [weak, stops, textHandler = std::move(textHandler), errorHandler = std::move(errorHandler)](bool authorized) {
            kit::DispatchQueue::main().async([weak, stops, authorized, textHandler, errorHandler] {
                auto self = weak.lock();
                if (!self || self->m_stops != stops) return;  // ended, or stopped while asking
                if (!authorized) {
                    if (errorHandler) errorHandler(kit::Error{kNotAuthorizedText, kNotAuthorizedCode, kErrorDomain});
                    return;
                }
                if (self->audioEngine->isRunning()) return;  // the recording under way goes on
                self->beginRecording(textHandler, errorHandler);
            });
        });
}

void SpeechController::beginRecording(const TextHandler& textHandler, const ErrorHandler& errorHandler) {
    KIT_ASSERT_MAIN_THREAD();
    auto& session = kit::AudioSession::sharedInstance();
    kit::Status sessionStatus =
        session.setCategory(kit::AudioSessionCategory::PlayAndRecord, kit::AudioSessionMode::Default,
                            kit::AudioSessionCategoryOptions::DuckOthers);
    if (sessionStatus) sessionStatus = session.setActive(true);
    if (!sessionStatus) kit::log(sessionStatus.error().localizedDescription());

    auto input = audioEngine->inputNode();
    const kit::AudioFormat format = input->outputFormat(0);
    speechRequest = kit::SpeechAudioBufferRecognitionRequest::make();
    // The tap appends to the request it was installed with: each start installs a new tap with
    // its new request, and a stop removes the tap before the request goes.
    auto fail = [&](const kit::Error& error) {
        input->removeTap(0);
        speechRequest = nullptr;
        if (errorHandler) errorHandler(error);
    };
    if (input->hasTap(0)) input->removeTap(0);
    auto installed = input->installTap(
        0, 1024, format,
        [request = speechRequest](const kit::AudioPCMBuffer& buffer, std::int64_t) { request->append(buffer); });
    if (!installed) return fail(installed.error());
    audioEngine->prepare();
    if (auto started = audioEngine->start(); !started) return fail(started.error());

    speechTask = speechRecognizer->recognitionTask(
        speechRequest, [textHandler, errorHandler](const std::optional<kit::SpeechRecognitionResult>& result,
                                                   const std::optional<kit::Error>& error) {
            if (result) {
                if (textHandler) textHandler(result->bestTranscription().formattedString, result->isFinal(), {});
            } else if (errorHandler) {
                errorHandler(error);
            }
        });
}

void SpeechController::stopRecording() {
    KIT_ASSERT_MAIN_THREAD();
    ++m_stops;
    if (audioEngine && audioEngine->isRunning()) {
        audioEngine->stop();  // no tap block runs after this, so no buffer comes after the end
        if (speechRequest) speechRequest->endAudio();
        audioEngine->inputNode()->removeTap(0);
        // The task is not cancelled: it finishes the audio it was given and reports the words
        // with the final flag, which a cancel would throw away as an error.
    }
    (void)kit::AudioSession::sharedInstance().setActive(false,
                                                        kit::AudioSessionSetActiveOptions::NotifyOthersOnDeactivation);
    speechTask = nullptr;
    speechRequest = nullptr;
}

bool SpeechController::isRecording() const {
    return audioEngine && audioEngine->isRunning();
}
