#pragma once
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Result.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Label.h"
#include "listen/Recordable.h"
#include "listen/RecordingButton.h"
#include "listen/ViewHelpers.h"
#include "listen/VoiceUISettings.h"

class CloseView;
class VoiceOverlayDelegate;

// The voice overlay's listening screen: a pulsing microphone button that runs a speech recorder and
// shows the recognised text as it grows. It starts listening as it loads (autoStart), stops after a
// pause in the text (autoStop) or on the recorder's final text, hands the text out and closes; an
// error shows the error texts and leaves the screen idle for a new tap.
//
// Listening ends only while it is under way: a final text, an error or a pause timer that comes
// after a stop starts nothing.
class InputViewController : public kit::ViewController {
public:
    using TextHandler = Recordable::TextHandler;
    using ErrorHandler = Recordable::ErrorHandler;
    using ResultScreenHandler = std::function<void(const std::string& text)>;

    InputViewController();
    ~InputViewController() override;
    std::string className() const override { return "InputViewController"; }

    std::shared_ptr<Recordable> speechController;
    TextHandler speechTextHandler;
    ErrorHandler speechErrorHandler;
    ResultScreenHandler speechResultScreenHandler;  // kept for a result screen; never called here
    std::weak_ptr<VoiceOverlayDelegate> delegate;
    std::shared_ptr<kit::Label> titleLabel = kit::View::create<kit::Label>();
    std::shared_ptr<kit::Label> subtitleLabel = kit::View::create<kit::Label>();
    std::shared_ptr<BulletLabel> subtitleBulletLabel = kit::View::create<BulletLabel>();
    std::shared_ptr<CloseView> closeView;
    std::shared_ptr<RecordingButton> recordingButton = kit::View::create<RecordingButton>();
    std::shared_ptr<kit::Label> tryAgainLabel = kit::View::create<kit::Label>();
    bool isRecording = false;
    std::shared_ptr<kit::Timer> autoStopTimer;
    std::optional<std::string> speechText;
    std::any customData;
    std::optional<kit::Error> speechError;
    // Set both before the view loads.
    std::shared_ptr<InputScreenConstants> constants;
    std::shared_ptr<VoiceUISettings> settings;
    // Called with false when the screen closed (cross, or listening done).
    std::function<void(bool)> dismissHandler;
    std::shared_ptr<kit::Timer> resultScreentimer;  // kept for a result screen; never used here

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void recordingButtonTapped();
    void closeButtonTapped();
    // Starts or ends listening. `closeWhenDone`: at the end, close the screen (or keep it for a
    // result screen).
    void toggleRecording(RecordingButton& button, bool closeWhenDone);
    void handleSpeechText(const std::string& text, bool isFinal, const std::any& data);
    void handleSpeechError(const std::optional<kit::Error>& error);
    void showErrorState();

private:
    void closeScreen();
    void restartAutoStopTimer();
};
