// The overlay's listening screen driven by a stub recorder, and its result screen, on the manual
// clock.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Window.h"
#include "listen/InputViewController.h"
#include "listen/ResultViewController.h"
#include "listen/VoiceOverlayController.h"

namespace {

// Records what the screen asks and hands its handlers back to the test.
class StubRecorder : public Recordable {
public:
    // Counts the start, marks itself running and keeps both handlers, so the test can play the
    // recognizer's part.
    void startRecording(TextHandler text, ErrorHandler error) override {
        ++starts;
        running = true;
        onText = std::move(text);
        onError = std::move(error);
    }
    // Only counts the stop and clears running; no final text is sent, so the tests send it
    // themselves.
    void stopRecording() override {
        ++stops;
        running = false;
    }
    bool isRecording() const override { return running; }
    // Answers at once, inside the call, and always grants.
    void requestAuthorization(AuthorizationHandler handler) override { handler(true); }
    int starts = 0, stops = 0;
    bool running = false;
    TextHandler onText;
    ErrorHandler onError;
};

// Records each update the screen passes to its delegate, keeping only whether an error came.
struct Delegate : VoiceOverlayDelegate {
    struct Report {
        std::optional<std::string> text;
        std::optional<bool> isFinal;
        bool error;
    };
    std::vector<Report> reports;
    void speechUpdated(const std::optional<std::string>& text, std::optional<bool> isFinal,
                       const std::optional<kit::Error>& error) override {
        reports.push_back({text, isFinal, error.has_value()});
    }
};

class VoiceScreensTest : public kit::test::KitTest {
protected:
    // The root is placed in a visible key window, and due tasks are run so the window is settled
    // before any screen is presented.
    void SetUp() override {
        KitTest::SetUp();
        root = std::make_shared<kit::ViewController>();
        window = kit::Window::make();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        runDue();
    }
    // The screen goes first, then the window and root. Five seconds are then advanced so that
    // pending timers and dismissals fire before the kit is torn down.
    void TearDown() override {
        screen.reset();
        window.reset();
        root.reset();
        advance(5);
        KitTest::TearDown();
    }
    // The listening screen over the root, with its recorder, delegate, handlers and dismiss handler.
    void showListening(bool autoStart = true, bool showResultScreen = false) {
        screen = std::make_shared<InputViewController>();
        screen->constants = std::make_shared<InputScreenConstants>();
        screen->settings = std::make_shared<VoiceUISettings>();
        screen->settings->autoStart = autoStart;
        screen->settings->showResultScreen = showResultScreen;
        screen->speechController = recorder;
        screen->delegate = delegate;
        screen->speechTextHandler = [this](const std::string& t, bool f, const std::any&) {
            texts.push_back(t + (f ? " (final)" : ""));
        };
        screen->speechErrorHandler = [this](const std::optional<kit::Error>& e) { errors.push_back(e.has_value()); };
        screen->dismissHandler = [this](bool again) { dismissed.push_back(again); };
        root->present(screen, false);
        // A tenth of a second lets the presentation finish and, with autoStart, the first start
        // happen.
        advance(0.1);
    }
    bool shown() const { return root->presentedViewController() == screen.get(); }
    // Calls the text handler the screen gave the recorder, as the recognizer would, then runs due
    // tasks so that the screen's updates land.
    void text(const std::string& t, bool isFinal = false) {
        recorder->onText(t, isFinal, std::any());
        runDue();
    }
    void error() {
        recorder->onError(kit::Error{"no speech"});
        runDue();
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<InputViewController> screen;
    // One stub per test, shared by the screen and, in the overlay test, by the overlay's factory.
    std::shared_ptr<StubRecorder> recorder = std::make_shared<StubRecorder>();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::vector<std::string> texts;
    std::vector<bool> errors, dismissed;
};

TEST_F(VoiceScreensTest, ListensAtOnceAndStopsTwoSecondsAfterTheLastWords) {
    showListening();
    EXPECT_TRUE(screen->isRecording);
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_TRUE(consoleHas("Begin toggleRecording. Now is false will be changed to true"));
    EXPECT_EQ(screen->titleLabel->text(), "Listening...");
    EXPECT_EQ(screen->subtitleLabel->text(), "Say something like:");
    EXPECT_EQ(screen->subtitleBulletLabel->text(), "\u2022\t\"iphone case\"\n\u2022\t\"Running shoes\"\n");
    EXPECT_TRUE(screen->recordingButton->isAnimating);
    EXPECT_EQ(screen->recordingButton->imageName, "mic-lg-active");

    text("is anyone");
    EXPECT_EQ(screen->titleLabel->text(), "Searching for:");
    EXPECT_EQ(screen->subtitleLabel->text(), "is anyone");
    EXPECT_EQ(screen->subtitleBulletLabel->text(), "");
    // Timing: the longer text at 1.5 seconds restarts the pause, and the empty text at 3.0 does
    // not. So at 3.6 seconds, 2.1 seconds after the last words, the screen stops.
    advance(1.5);
    text("is anyone here");  // restarts the pause
    advance(1.5);
    text("");  // empty: back to "Listening...", the pause goes on
    EXPECT_EQ(screen->titleLabel->text(), "Listening...");
    EXPECT_TRUE(screen->isRecording);
    advance(0.6);
    EXPECT_FALSE(screen->isRecording);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_FALSE(screen->recordingButton->isAnimating);
    // The last text, final, to the delegate and the handler (partial ones went before).
    ASSERT_FALSE(delegate->reports.empty());
    // The final report carries the last text, here empty, and the handler gets it with the final
    // mark appended.
    EXPECT_EQ(delegate->reports.back().text, "");
    EXPECT_EQ(delegate->reports.back().isFinal, true);
    EXPECT_EQ(texts, (std::vector<std::string>{"is anyone", "is anyone here", "", " (final)"}));
    // The screen closes by itself a second later and tells the dismiss handler false.
    advance(1);
    EXPECT_FALSE(shown());
    EXPECT_EQ(dismissed, std::vector<bool>{false});
}

TEST_F(VoiceScreensTest, NothingAfterAStopStartsListeningAgain) {
    // A final text, an error and a pause timer that all come after the screen stopped.
    showListening(true, /*showResultScreen*/ true);
    text("hello");
    recorder->onText("hello", true, std::any());  // final: stops; the screen stays for a result
    runDue();
    EXPECT_FALSE(screen->isRecording);
    EXPECT_EQ(texts.back(), "hello (final)");
    // The recorder is let go on the stop, so the late final, the late error and the timers below
    // cannot start it again.
    EXPECT_FALSE(screen->speechController);
    recorder->onText("hello", true, std::any());
    runDue();
    recorder->onError(kit::Error{"late"});
    runDue();
    advance(3);
    EXPECT_FALSE(screen->isRecording);
    // Still a single start after three seconds of late reports and timers.
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_TRUE(shown());
    // The error after the stop shows its texts and leaves the screen idle.
    EXPECT_EQ(screen->titleLabel->text(), "Sorry, we didn't quite get that");
    EXPECT_EQ(screen->tryAgainLabel->text(), "Try Again");
    EXPECT_FALSE(screen->recordingButton->isAnimating);
}

TEST_F(VoiceScreensTest, AnErrorLeavesTheScreenIdleUntilTheNextTap) {
    showListening();
    text("hel");  // arms the pause timer
    error();
    EXPECT_FALSE(screen->isRecording);
    EXPECT_EQ(screen->titleLabel->text(), "Sorry, we didn't quite get that");
    EXPECT_EQ(screen->subtitleLabel->text(), "Try repeating your request.");
    EXPECT_EQ(screen->tryAgainLabel->text(), "Try Again");
    EXPECT_FALSE(screen->subtitleBulletLabel->attributedText());
    EXPECT_TRUE(delegate->reports.back().error);
    EXPECT_EQ(errors.front(), true);
    advance(3);  // the pause timer armed before the error does nothing
    EXPECT_FALSE(screen->isRecording);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(dismissed.empty());

    // Tapping the button after an error starts a new run and clears the retry text.
    screen->recordingButton->sendActions(kit::ControlEvent::TouchUpInside);
    EXPECT_TRUE(screen->isRecording);
    EXPECT_EQ(recorder->starts, 2);
    EXPECT_EQ(screen->tryAgainLabel->text(), "");
    // A tap while listening only asks the recorder to stop; its final text ends the run.
    const int stops = recorder->stops;
    // Tapping while listening asks the recorder to stop, but the screen stays recording until the
    // final text comes. That text ends the run, and the screen closes a second later.
    screen->recordingButtonTapped();
    EXPECT_EQ(recorder->stops, stops + 1);
    EXPECT_TRUE(screen->isRecording);
    text("done", true);
    EXPECT_FALSE(screen->isRecording);
    advance(1);
    EXPECT_FALSE(shown());
}

TEST_F(VoiceScreensTest, TheCrossStopsClearsAndCloses) {
    // Without autoStart the screen waits for a tap and starts nothing by itself.
    showListening(/*autoStart*/ false);
    EXPECT_FALSE(screen->isRecording);
    EXPECT_EQ(screen->titleLabel->text(), "Press the button to start");
    EXPECT_EQ(recorder->starts, 0);
    screen->recordingButtonTapped();
    text("boo");
    // Closing stops the recorder once, drops the text handler and empties the screen's delegate
    // reference. The fixture still holds the delegate itself, so expired shows that the reference
    // was cleared.
    screen->closeButtonTapped();
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_FALSE(screen->speechTextHandler);
    EXPECT_TRUE(screen->delegate.expired());
    advance(3);
    EXPECT_FALSE(shown());
    EXPECT_EQ(dismissed, std::vector<bool>{false});
}

TEST_F(VoiceScreensTest, TimersAndRecorderReportsDoNotKeepTheScreen) {
    // Loaded but not shown, listening, with the pause timer armed and a pulse due.
    auto loose = std::make_shared<InputViewController>();
    loose->speechController = recorder;
    // No settings are given and the screen is never presented, yet loading its view starts
    // listening.
    loose->view();
    ASSERT_TRUE(loose->isRecording);
    // A partial text arms the pause timer, which must then be valid.
    recorder->onText("hello", false, std::any());
    runDue();
    ASSERT_TRUE(loose->autoStopTimer && loose->autoStopTimer->isValid());
    std::weak_ptr<InputViewController> weak = loose;
    // Expired right after the reset, so neither the armed timer nor the handlers held by the
    // recorder keep a strong reference.
    loose.reset();
    EXPECT_TRUE(weak.expired());
    // The recorder still holds the screen's handler; calling it after the screen is gone must do
    // nothing, and no new start follows.
    recorder->onText("late", true, std::any());  // reaches nothing
    advance(3);
    EXPECT_EQ(recorder->starts, 1);
}

TEST_F(VoiceScreensTest, TheOverlayPresentsItsListeningScreenWithItsRecorder) {
    // The factory hands back the fixture's stub, and presentInputScreen puts the listening screen
    // directly over the root.
    auto overlay = std::make_shared<VoiceOverlayController>([this] { return std::shared_ptr<Recordable>(recorder); },
                                                            PermissionList{});
    overlay->delegate = delegate;
    overlay->presentInputScreen(*root);
    advance(0.5);
    auto* shownScreen = dynamic_cast<InputViewController*>(root->presentedViewController());
    ASSERT_TRUE(shownScreen);
    EXPECT_EQ(shownScreen, overlay->inputViewController.get());
    EXPECT_EQ(recorder->starts, 1);
    // The screen uses the overlay's own input-screen constants, the same object rather than a
    // copy.
    EXPECT_EQ(shownScreen->constants, overlay->settings.layout.inputScreen);
    overlay->dismiss();
    advance(1);
    EXPECT_FALSE(root->presentedViewController());
    // Shown again: a new screen that listens again.
    overlay->presentInputScreen(*root);
    advance(0.5);
    EXPECT_NE(root->presentedViewController(), shownScreen);
    EXPECT_EQ(recorder->starts, 2);
}

// Same fixture; these tests build result screens directly and never present them.
class ResultScreenTest : public VoiceScreensTest {};

TEST_F(ResultScreenTest, ReportsAfterThreeSecondsOrOnStartAgain) {
    // A tapAt below zero means no tap; reported is what the dismiss handler must have received by
    // four seconds.
    struct Case {
        double tapAt;  // < 0: no tap
        std::vector<bool> reported;
    };
    // Left alone, the screen reports false once. A tap at one second reports true, and the timed
    // report does not follow.
    for (const auto& c : {Case{-1, {false}}, Case{1, {true}}}) {
        auto result = std::make_shared<ResultViewController>();
        std::vector<bool> got;
        result->dismissHandler = [&got](bool again) { got.push_back(again); };
        result->view();
        EXPECT_EQ(result->titleLabel->text(), "Processing Resuts...");
        EXPECT_EQ(result->startAgainButton->currentTitle(), "Start Again");
        if (c.tapAt >= 0) {
            advance(c.tapAt);
            result->startAgainButton->sendActions(kit::ControlEvent::TouchUpInside);
        }
        advance(4);
        EXPECT_EQ(got, c.reported);
    }
}

TEST_F(ResultScreenTest, TakesItsTitleFromTheNotificationWhileItLives) {
    auto result = std::make_shared<ResultViewController>();
    result->view();
    auto& center = kit::NotificationCenter::defaultCenter();
    // A notification without the titleProcessed key, or with a number under it, leaves the title
    // as it was.
    center.post("titleProcessedNotification", nullptr, {{"other", kit::Value("x")}});
    center.post("titleProcessedNotification", nullptr, {{"titleProcessed", kit::Value(3)}});
    EXPECT_EQ(result->titleLabel->text(), "Processing Resuts...");
    ResultScreenConstants constants;
    // A separate constants object's setTitleProcessed still reaches the live screen's title.
    constants.setTitleProcessed("Searching for: ghosts");
    EXPECT_EQ(result->titleLabel->text(), "Searching for: ghosts");
    std::weak_ptr<ResultViewController> weak = result;
    result.reset();
    EXPECT_TRUE(weak.expired());
    // After the screen is freed, a new title must reach nothing; the advance lets any pending work
    // run.
    constants.setTitleProcessed("after");  // reaches no freed screen
    advance(4);
}

}  // namespace
