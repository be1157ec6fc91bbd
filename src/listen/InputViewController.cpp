/*
 * Drives the speech input screen: it lays out its labels, close view and recording button, then
 * starts and stops a speech controller through toggleRecording. The recorder's text and error
 * callbacks hop to the main thread and land in handleSpeechText and handleSpeechError. Those
 * update the labels and pass results on to the delegate and handler callbacks. An optional
 * auto-stop timer ends listening after a pause in partial text. Listening ends by closing the
 * screen, by showing the error state, or by keeping the screen when a result screen follows.
 */
#include "listen/InputViewController.h"

#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/MainThread.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Gesture.h"
#include "listen/VoiceOverlayController.h"
#include "ui/CloseView.h"
#include "ui/Helpers.h"

InputViewController::InputViewController() : closeView(kit::View::create<CloseView>()) {}

InputViewController::~InputViewController() {
    // A timer left scheduled would otherwise fire after the controller is gone.
    if (autoStopTimer) autoStopTimer->invalidate();
}

void InputViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Defaults are created only when nothing was set before the view loaded.
    if (!constants) constants = std::make_shared<InputScreenConstants>();
    if (!settings) settings = std::make_shared<VoiceUISettings>();
    auto& v = *view();
    titleLabel->name = "titleLabel";
    subtitleLabel->name = "subtitleLabel";
    subtitleBulletLabel->name = "subtitleBulletLabel";
    closeView->name = "closeView";
    recordingButton->name = "recordingButton";
    tryAgainLabel->name = "tryAgainLabel";
    for (std::shared_ptr<kit::View> sub :
         {std::static_pointer_cast<kit::View>(titleLabel), std::static_pointer_cast<kit::View>(subtitleLabel),
          std::static_pointer_cast<kit::View>(subtitleBulletLabel), std::static_pointer_cast<kit::View>(closeView),
          std::static_pointer_cast<kit::View>(recordingButton), std::static_pointer_cast<kit::View>(tryAgainLabel)})
        v.addSubview(sub);
    v.setBackgroundColor(constants->backgroundColor);
    const auto& c = *constants;
    ViewHelpers::layoutTitleLabel(*titleLabel, c.titleInitial, c.textColor);
    ViewHelpers::layoutSubtitleLabel(*subtitleLabel, c.subtitleInitial, c.textColor);
    ViewHelpers::layoutBulletLabel(*subtitleBulletLabel, c.subtitleBulletList, c.textColor);
    ViewHelpers::layoutCloseView(*closeView);
    // A missing button configuration falls back to default-constructed constants.
    ViewHelpers::layoutRecordingButton(*recordingButton,
                                       c.inputButtonConstants ? *c.inputButtonConstants : InputButtonConstants{});
    ViewHelpers::layoutHintLabel(*tryAgainLabel, "", c.textColor);

    // The closures hold only a weak reference, so they neither keep the controller alive nor call
    // it after it is destroyed.
    auto weak = kit::weakSelf(this);
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    tap->addTarget([weak](kit::GestureRecognizer&) {
        if (auto self = weak.lock()) self->closeButtonTapped();
    });
    closeView->addGestureRecognizer(tap);
    recordingButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
        if (auto self = weak.lock()) self->recordingButtonTapped();
    });

    if (settings->autoStart) {
        titleLabel->setText(c.titleListening);
        // isRecording starts false, so this toggle starts listening.
        toggleRecording(*recordingButton, true);
    }
}

void InputViewController::viewDidLayoutSubviews() {
    const auto guide = ViewHelpers::placeTitleAndSubtitle(*view(), *titleLabel, *subtitleLabel);
    ViewHelpers::placeBulletLabel(*subtitleBulletLabel, *subtitleLabel, guide);
    ViewHelpers::placeCloseView(*closeView, guide);
    ViewHelpers::placeRecordingButton(*recordingButton, guide);
    ViewHelpers::placeHintLabel(*tryAgainLabel, *recordingButton, guide);
}

void InputViewController::recordingButtonTapped() {
    if (!isRecording) {
        toggleRecording(*recordingButton, true);
        return;
    }
    // The state follows the recorder's final text or error.
    if (speechController) speechController->stopRecording();
}

namespace {
const char* boolText(bool b) {
    return b ? "true" : "false";
}

// Recorders may report on any queue; the screen changes on the main thread only.
void onMain(std::function<void()> fn) {
    if (kit::isMainThread())
        fn();
    else
        kit::DispatchQueue::main().async(std::move(fn));
}
}  // namespace

// Flips isRecording first and branches on the new value. Starting resets the labels and subscribes
// to the recorder. Stopping cancels the timer, stops the recorder, and reports the last text or
// error once. Then it either returns, keeps the screen for a result screen, or closes.
void InputViewController::toggleRecording(RecordingButton& button, bool closeWhenDone) {
    kit::log(std::string("Begin toggleRecording. Now is ") + boolText(isRecording) + " will be changed to " +
             boolText(!isRecording));
    isRecording = !isRecording;
    button.setAnimating(isRecording);
    button.setMicImage(isRecording);
    const auto& c = *constants;
    if (isRecording) {
        titleLabel->setText(c.titleListening);
        subtitleLabel->setText(c.subtitleInitial);
        subtitleBulletLabel->setAttributedText(
            ViewHelpers::bulletListText(c.subtitleBulletList, subtitleBulletLabel->font(), c.subtitleBullet,
                                        kit::Color::whiteColor(), kit::Color::whiteColor(), 30, 2, 5));
        tryAgainLabel->setText("");
        view()->setNeedsLayout();
        if (speechController) {
            auto weak = kit::weakSelf(this);
            speechController->startRecording(
                [weak](const std::string& text, bool isFinal, const std::any& data) {
                    // The copies of text and data outlive the recorder's call, which matters when
                    // the work is queued to the main thread.
                    onMain([weak, text, isFinal, data] {
                        if (auto self = weak.lock()) self->handleSpeechText(text, isFinal, data);
                    });
                },
                [weak](const std::optional<kit::Error>& error) {
                    onMain([weak, error] {
                        if (auto self = weak.lock()) self->handleSpeechError(error);
                    });
                });
        }
        return;
    }
    // Listening has ended: no pause timer may fire after it.
    if (autoStopTimer) autoStopTimer->invalidate();
    if (speechController) speechController->stopRecording();
    // The delegate gets the final state, with text and error as they stand. Exactly one handler
    // follows: the text handler when text exists, otherwise the error handler.
    if (auto d = delegate.lock()) d->speechUpdated(speechText, true, speechError);
    if (speechText) {
        if (speechTextHandler) speechTextHandler(*speechText, true, customData);
    } else if (speechErrorHandler) {
        speechErrorHandler(speechError);
    }
    if (!closeWhenDone) return;
    if (settings->showResultScreen) {
        // The screen stays for the result screen. Dropping the controller ends any further
        // recorder callbacks into this screen.
        speechController.reset();
        return;
    }
    closeScreen();
}

void InputViewController::closeScreen() {
    auto weak = kit::weakSelf(this);
    dismissOrPop(*this, true, [weak] {
        auto self = weak.lock();
        if (self && self->dismissHandler) self->dismissHandler(false);
    });
}

void InputViewController::restartAutoStopTimer() {
    if (autoStopTimer) autoStopTimer->invalidate();
    auto weak = kit::weakSelf(this);
    // The timer fires once after settings->autoStopTimeout. It stops only if listening is still
    // on, so a late fire after a stop does nothing.
    autoStopTimer = kit::Timer::scheduled(settings->autoStopTimeout, false, [weak](kit::Timer&) {
        auto self = weak.lock();
        if (self && self->isRecording) self->toggleRecording(*self->recordingButton, true);
    });
}

void InputViewController::handleSpeechText(const std::string& text, bool isFinal, const std::any& data) {
    speechText = text;
    customData = data;
    speechError.reset();
    subtitleLabel->setText(text);
    subtitleBulletLabel->setAttributedText(std::nullopt);
    // An empty partial text keeps the listening title; any other text shows the in-progress title.
    titleLabel->setText(text.empty() ? constants->titleListening : constants->titleInProgress);
    view()->setNeedsLayout();
    if (isFinal) {
        if (autoStopTimer) autoStopTimer->invalidate();
        // A final text after a stop (or after an error) ends nothing: it would start listening again.
        if (isRecording) toggleRecording(*recordingButton, true);
        return;
    }
    // Partial text reaches the delegate and the handler only while listening; partials after a
    // stop only update the labels.
    if (isRecording) {
        if (auto d = delegate.lock()) d->speechUpdated(text, false, std::nullopt);
        if (speechTextHandler) speechTextHandler(text, false, data);
    }
    // Each non-empty partial restarts the pause timer. Listening then ends after
    // settings->autoStopTimeout seconds with no new text.
    if (isRecording && settings->autoStop && !text.empty()) restartAutoStopTimer();
}

void InputViewController::handleSpeechError(const std::optional<kit::Error>& error) {
    speechText.reset();
    customData.reset();
    speechError = error;
    if (auto d = delegate.lock()) d->speechUpdated(std::nullopt, std::nullopt, error);
    if (speechErrorHandler) speechErrorHandler(error);
    showErrorState();
}

void InputViewController::showErrorState() {
    const auto& c = *constants;
    titleLabel->setText(c.titleError);
    subtitleLabel->setText(c.subtitleError);
    subtitleBulletLabel->setAttributedText(std::nullopt);
    tryAgainLabel->setText(c.errorHint);
    view()->setNeedsLayout();
    // After a stop the screen is idle already and stays so.
    if (isRecording) toggleRecording(*recordingButton, false);
}

void InputViewController::closeButtonTapped() {
    // The delegate and handlers are cleared before the recorder is stopped, so no result reported
    // after the user closed reaches them.
    delegate.reset();
    speechTextHandler = nullptr;
    speechErrorHandler = nullptr;
    speechResultScreenHandler = nullptr;
    if (autoStopTimer) autoStopTimer->invalidate();
    recordingButton->setAnimating(false);  // no pulses behind a closed screen
    if (speechController) speechController->stopRecording();
    closeScreen();
}
