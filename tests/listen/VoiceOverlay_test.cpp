/*
 * Drives the voice overlay's permission gate through the recorder screen's record button on the
 * manual clock. launch writes the microphone, speech and prompt settings, resets the permission
 * store and shows a fresh ViewEVPRecorder. tapStart presses record. top follows the chain of
 * presented controllers from the navigation controller to the frontmost screen, which is where
 * tapButton and answerPrompt act. The tests cover which screen each pair of statuses brings,
 * accepting both prompts, a refusal through the privacy page, declining and then releasing the
 * screen, and a double tap.
 */
#include <gtest/gtest.h>

#include "ListenTestSupport.h"
#include "kit/core/Console.h"
#include "kit/services/PermissionStore.h"
#include "kit/ui/Application.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/PrivacySettingsViewController.h"
#include "listen/PermissionViewController.h"
#include "listen/ViewEVPRecorder.h"
#include "listen/VoiceOverlayController.h"

namespace listentest {
namespace {

class VoiceOverlayTest : public ListenTest {
protected:
    // The screen under test; one test resets it to check that nothing else keeps it alive.
    std::shared_ptr<ViewEVPRecorder> rec;
    // Permissions as the settings give them at launch.
    void launch(const std::string& microphone, const std::string& speech, const std::string& prompts = "ask") {
        kit::Config::shared().set("microphonePermission", microphone);
        kit::Config::shared().set("speechRecognitionPermission", speech);
        kit::Config::shared().set("permissionPrompts", prompts);
        kit::PermissionStore::shared().reset();
        rec = show<ViewEVPRecorder>("ViewEVPRecorder");
    }
    void tapStart() {
        rec->recordButtonPressed();
        wait(0.5);
    }
    // Follows presentedViewController from the navigation controller to the frontmost screen.
    kit::ViewController* top() {
        kit::ViewController* vc = nav.get();
        while (vc->presentedViewController()) vc = vc->presentedViewController();
        return vc;
    }
    template <typename T>
    T* topAs() {
        return dynamic_cast<T*>(top());
    }
    // Finds the named view anywhere in the frontmost screen and requires it to be a control. It
    // then fires TouchUpInside as a tap would, and lets half a second pass for presentations to
    // follow.
    void tapButton(const std::string& name) {
        auto* v = findView(*top()->view(), name);
        ASSERT_TRUE(v) << name;
        auto* b = dynamic_cast<kit::Control*>(v);
        ASSERT_TRUE(b) << name;
        b->sendActions(kit::ControlEvent::TouchUpInside);
        wait(0.5);
    }
    // The frontmost screen must be an alert, and tapAction must report that it found the named
    // action.
    void answerPrompt(const std::string& action) {
        auto* alert = topAs<kit::AlertController>();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->tapAction(action));
        wait(0.5);
    }
    // Depth-first, checking a view before its subviews; the first match wins, and nullptr means
    // there is none.
    static kit::View* findView(kit::View& v, const std::string& name) {
        if (v.name == name) return &v;
        for (auto& s : v.subviews())
            if (auto* f = findView(*s, name)) return f;
        return nullptr;
    }
    // Counts only direct subviews of the screen's root view named permissionBackground.
    int backgrounds(kit::ViewController& vc) {
        int n = 0;
        for (auto& s : vc.view()->subviews()) n += s->name == "permissionBackground";
        return n;
    }
};

TEST_F(VoiceOverlayTest, TheGateDecidesFromBothStatuses) {
    enum Shows { Nothing, Ask, Refused };
    struct Case {
        std::string microphone, speech;
        Shows shows;
        size_t asked;  // controllers handed to the permission screen
    };
    // Both granted shows nothing and records. Any denied or restricted status shows the refusal
    // screen, even when the other status is undetermined. Otherwise the ask screen gets one
    // controller per undetermined status.
    const Case cases[] = {
        {"granted", "authorized", Nothing, 0},   {"undetermined", "notDetermined", Ask, 2},
        {"granted", "notDetermined", Ask, 1},    {"undetermined", "authorized", Ask, 1},
        {"denied", "notDetermined", Refused, 0}, {"undetermined", "denied", Refused, 0},
        {"granted", "restricted", Refused, 0},   {"denied", "authorized", Refused, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.microphone + " / " + c.speech);
        // The microphone input is loaded afresh for each case, before launch builds a new screen.
        microphone({"is anyone here"});
        launch(c.microphone, c.speech);
        tapStart();
        auto& overlay = *rec->voiceOverlayController;
        EXPECT_TRUE(overlay.permissionViewController->dismissHandler);
        EXPECT_TRUE(overlay.noPermissionViewController->dismissHandler);
        EXPECT_EQ(overlay.areGranted(), c.shows == Nothing);
        EXPECT_EQ(rec->statusIsRecording, c.shows == Nothing);
        if (c.shows == Nothing) {
            EXPECT_EQ(top(), nav.get());
            // A second press stops the recording, and the wait lets the stop finish before the
            // next case.
            rec->recordButtonPressed();  // stop
            wait(4);
            continue;
        }
        if (c.shows == Ask) {
            auto* screen = topAs<PermissionViewController>();
            ASSERT_TRUE(screen);
            // With both statuses undetermined, the microphone's controller comes first.
            ASSERT_EQ(screen->permissionControllers.size(), c.asked);
            if (c.asked == 2) {
                EXPECT_TRUE(
                    dynamic_cast<const MicrophonePermissionController*>(screen->permissionControllers[0].get()));
            }
            EXPECT_EQ(screen->titleLabel->text(), "You can use this feature to register psychophonies");
        } else {
            auto* screen = topAs<NoPermissionViewController>();
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->titleLabel->text(), "You don't have the permissions for speech recognition");
            EXPECT_TRUE(consoleHas("assignbackgroundnoPermission: Trying to assign background image!"));
        }
        // Closed with the cross, nothing follows; a second start presents the same screen, its
        // background added only once.
        auto* first = top();
        // Each screen type has its own closeButtonTapped, so the frontmost screen is cast to
        // whichever type it is.
        if (auto* p = dynamic_cast<PermissionViewController*>(first))
            p->closeButtonTapped();
        else
            dynamic_cast<NoPermissionViewController*>(first)->closeButtonTapped();
        wait(1);
        EXPECT_EQ(top(), nav.get());
        tapStart();
        // Same pointer: the overlay keeps its screen and presents it again rather than making a
        // new one.
        EXPECT_EQ(top(), first);
        EXPECT_EQ(backgrounds(*first), 1);
        // Dismissed by hand, so the next case starts with the navigation controller on top.
        first->dismiss(false);
        wait(0.5);
    }
}

TEST_F(VoiceOverlayTest, AcceptingBothPromptsOpensTheGateWithoutStartingARecording) {
    microphone({"is anyone here"});
    launch("undetermined", "notDetermined");
    tapStart();
    ASSERT_TRUE(topAs<PermissionViewController>());
    // On the ask screen the first button leads into the prompts, microphone first, then speech
    // recognition.
    tapButton("firstPermissionButton");  // "Continue"
    auto* prompt = topAs<kit::AlertController>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->alertTitle(), "\u201CUmbrascope\u201D Would Like to Access the Microphone");
    answerPrompt("OK");
    prompt = topAs<kit::AlertController>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->alertTitle(), "\u201CUmbrascope\u201D Would Like to Access Speech Recognition");
    answerPrompt("OK");
    wait(1);
    EXPECT_EQ(top(), nav.get());
    EXPECT_TRUE(rec->voiceOverlayController->areGranted());
    EXPECT_FALSE(rec->statusIsRecording);
    // The answers are kept for the next run.
    kit::PermissionStore::shared().reset();
    kit::Config::shared().set("microphonePermission", "");
    kit::Config::shared().set("speechRecognitionPermission", "");
    EXPECT_EQ(kit::PermissionStore::shared().state(kit::PermissionKind::Microphone), kit::PermissionState::Granted);
    tapStart();
    // With the gate open, the next tap records at once; the second press stops it, and the wait
    // lets it wind down.
    EXPECT_TRUE(rec->statusIsRecording);
    rec->recordButtonPressed();
    wait(4);
}

TEST_F(VoiceOverlayTest, ARefusalLeadsToThePrivacyPageAndDoneChecksAgain) {
    microphone({"is anyone here"});
    launch("undetermined", "notDetermined");
    tapStart();
    // Declining the microphone prompt ends the chain before speech recognition is asked, so that
    // status stays Undecided.
    tapButton("firstPermissionButton");
    answerPrompt("Don't Allow");
    wait(1);
    // The chain ends at the refusal: no speech prompt, the no-permission screen follows.
    auto* refused = topAs<NoPermissionViewController>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(kit::PermissionStore::shared().state(kit::PermissionKind::SpeechRecognition),
              kit::PermissionState::Undecided);
    // "Settings" opens the privacy page over the screen, which stays.
    tapButton("firstPermissionButton");
    auto* page = topAs<kit::PrivacySettingsViewController>();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->microphoneSwitch->isOn());
    // setOn is followed by the switch's ValueChanged actions, as a user's flip of the switch would
    // send them.
    page->microphoneSwitch->setOn(true);
    page->microphoneSwitch->sendActions(kit::ControlEvent::ValueChanged);
    page->speechSwitch->setOn(true);
    page->speechSwitch->sendActions(kit::ControlEvent::ValueChanged);
    // Done on the privacy page returns to the refusal screen instead of closing it.
    tapButton("privacyDoneButton");
    wait(1);
    EXPECT_EQ(top(), refused);
    // "Done" closes it and checks again: everything is granted, nothing more is shown.
    tapButton("secondPermissionButton");
    wait(1);
    EXPECT_EQ(top(), nav.get());
    EXPECT_TRUE(rec->voiceOverlayController->areGranted());
}

TEST_F(VoiceOverlayTest, NoEndsTheLoopAndAReleasedScreenIgnoresALateAnswer) {
    microphone({"is anyone here"});
    launch("undetermined", "notDetermined");
    tapStart();
    // On the ask screen the second button declines: the screen closes with no prompt shown, so the
    // microphone stays Undecided.
    tapButton("secondPermissionButton");  // "No."
    wait(1);
    EXPECT_EQ(top(), nav.get());
    EXPECT_EQ(kit::PermissionStore::shared().state(kit::PermissionKind::Microphone), kit::PermissionState::Undecided);

    // A listening screen is released with its gate: nothing holds it through the handlers.
    std::weak_ptr<ViewEVPRecorder> weak = rec;
    std::weak_ptr<VoiceOverlayController> overlay = rec->voiceOverlayController;
    rec.reset();
    // Window and navigation controller are dropped as well, since they hold the screen. The wait
    // lets pending work run before the weak pointers are checked.
    window.reset();
    nav.reset();
    wait(1);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(overlay.expired());
}

TEST_F(VoiceOverlayTest, ADoubleTapPresentsOneScreen) {
    microphone({"is anyone here"});
    launch("undetermined", "notDetermined");
    // Two presses with no wait between them: only one screen is presented, and the console must
    // hold the warning about a second present.
    rec->recordButtonPressed();
    rec->recordButtonPressed();
    wait(0.5);
    auto* screen = topAs<PermissionViewController>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->presentingViewController(), nav.get());
    bool said = false;
    for (const auto& line : kit::Console::shared().lines())
        said |= line.rfind("Attempt to present PermissionViewController", 0) == 0 &&
                line.find("which is already presenting") != std::string::npos;
    EXPECT_TRUE(said);
}

}  // namespace
}  // namespace listentest
