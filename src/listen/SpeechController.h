#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/audio/AudioEngine.h"
#include "kit/audio/SpeechRecognizer.h"
#include "kit/core/Result.h"
#include "listen/Recordable.h"

// A speech recorder over the microphone: an input tap of its own audio engine feeds a recognition
// request, and every transcription (growing as the words come, the last one final) goes to the
// text handler. Once authorisation is answered, the engine, the request and the task are touched
// on the main queue only; the tap (on the audio thread) only appends to the request it was
// installed with.
class SpeechController : public Recordable, public std::enable_shared_from_this<SpeechController> {
public:
    static constexpr const char* kErrorDomain = "com.umbrascope.SpeechController";
    static constexpr int kNotAuthorizedCode = 1;
    static constexpr const char* kNotAuthorizedText = "Speech recognizer needs to be authorized first";
    static constexpr const char* kLocaleNotSupportedText =
        "Locale not supported. Check SpeechController.supportedLocales() or  SpeechController.localeSupported(locale: "
        "Locale)";

    // For the device's locale.
    static kit::Result<std::shared_ptr<SpeechController>> make();
    // Writes "Note: Locale is <identifier>" first. A locale the recogniser does not support is
    // refused with kLocaleNotSupportedText.
    static kit::Result<std::shared_ptr<SpeechController>> make(const std::string& localeIdentifier);

    static std::vector<std::string> supportedLocales();
    // Whether the locale is one of supportedLocales(); "en-GB" and "en_GB.UTF-8" name "en_GB".
    static bool localeSupported(const std::string& localeIdentifier);

    // Stops a recording under way.
    ~SpeechController() override;

    void startRecording(TextHandler textHandler, ErrorHandler errorHandler) override;
    void stopRecording() override;
    bool isRecording() const override;
    void requestAuthorization(AuthorizationHandler handler) override;

    std::shared_ptr<kit::SpeechRecognizer> speechRecognizer;
    std::shared_ptr<kit::SpeechAudioBufferRecognitionRequest> speechRequest;
    std::shared_ptr<kit::SpeechRecognitionTask> speechTask;
    std::shared_ptr<kit::AudioEngine> audioEngine;

private:
    SpeechController() = default;
    static kit::Result<std::shared_ptr<SpeechController>> makeFor(const std::string& localeIdentifier);
    // Main queue, authorised, engine stopped.
    void beginRecording(const TextHandler& textHandler, const ErrorHandler& errorHandler);
    // Bumped by every stop: a start still waiting for authorisation then does nothing.
    std::uint64_t m_stops = 0;
};
