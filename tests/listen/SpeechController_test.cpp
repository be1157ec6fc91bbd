/*
 * Tests the speech controller end to end against the test microphone. make builds an en_US
 * controller, and start hooks its text and error callbacks so that each call appends a Report. The
 * run loop and the recognizer's decoding queue are then driven until the last report is final or
 * an error. The cases cover refused authorisation, partial results that grow with a final text on
 * stop, repeated starts and stops, engine and session failures, the supported locale set, and the
 * overlay's factory following the device locale.
 */
#include "listen/SpeechController.h"

#include <gtest/gtest.h>

#include "ListenTestSupport.h"
#include "kit/audio/AudioSession.h"
#include "kit/core/Console.h"
#include "kit/services/PermissionStore.h"
#include "listen/VoiceOverlayController.h"

namespace listentest {
namespace {

// One entry per callback. Text reports fill text, final and customData. Error reports set isError
// and carry the optional error, so an error callback with no error is still told apart from text.
struct Report {
    std::optional<std::string> text;
    bool final = false;
    bool customData = false;
    std::optional<kit::Error> error;
    bool isError = false;
};

// The controller on a WAV file standing in for the microphone (espeak-ng speech, a grammar for it),
// the null sink in step with the manual clock.
class SpeechControllerTest : public ListenTest {
protected:
    // A refusal is recorded as a test failure with its description, and the helper then yields
    // nullptr.
    std::shared_ptr<SpeechController> make() {
        auto made = SpeechController::make("en_US");
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().description);
        return made.ok() ? *made : nullptr;
    }
    void start(SpeechController& c) {
        c.startRecording(
            [this](const std::string& text, bool final, const std::any& data) {
                reports.push_back({text, final, data.has_value(), std::nullopt, false});
            },
            [this](const std::optional<kit::Error>& error) {
                reports.push_back({{}, false, false, error, true});
            });
    }
    // Writes the status setting and then resets the permission store; the first test does this
    // between cases to switch status within one run.
    void authorisation(const std::string& status) {
        kit::Config::shared().set("speechRecognitionPermission", status);
        kit::PermissionStore::shared().reset();
    }
    // A run is over once its last report is final or an error; an empty list is not finished.
    bool finished() const { return !reports.empty() && (reports.back().final || reports.back().isError); }
    // Each check first drains the recognizer's decoding queue, since results reach the callbacks
    // only after decoding. The wait gives up after 60 and fails the test.
    void waitForTheEnd() {
        ASSERT_TRUE(kit::RunLoop::main().runUntil(
            [&] {
                kit::SpeechRecognizer::decodingQueue().waitUntilIdle();
                return finished();
            },
            60));
    }
    std::vector<Report> reports;
};

TEST_F(SpeechControllerTest, WithoutAuthorisationTheErrorIsCodeOneAndTheEngineNeverStarts) {
    microphone({"is anyone here"});
    for (std::string status : {"denied", "restricted"}) {
        SCOPED_TRACE(status);
        authorisation(status);
        reports.clear();
        auto c = make();
        // Starts true, so the check below proves that the authorisation handler ran and answered
        // false.
        bool authorised = true;
        c->requestAuthorization([&](bool ok) { authorised = ok; });
        start(*c);
        wait(1);
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(reports[0].error);
        EXPECT_EQ(reports[0].error->code, 1);
        EXPECT_EQ(reports[0].error->domain, SpeechController::kErrorDomain);
        EXPECT_EQ(reports[0].error->localizedDescription(), "Speech recognizer needs to be authorized first");
        EXPECT_FALSE(authorised);
        EXPECT_FALSE(c->isRecording());
        EXPECT_FALSE(c->audioEngine->inputNode()->hasTap(0));
        EXPECT_FALSE(c->speechTask);
    }
}

// Two sentences spoken into the microphone: the words so far come as they grow, at most once per
// quarter second of audio, and the stop brings the final text with every word.
TEST_F(SpeechControllerTest, PartialResultsGrowAndTheStopBringsTheFinalText) {
    microphone({"we come in peace", "can you hear me"});
    auto c = make();
    start(*c);
    wait(0.2);
    ASSERT_TRUE(c->isRecording());
    ASSERT_TRUE(c->speechRequest);
    EXPECT_TRUE(c->audioEngine->inputNode()->hasTap(0));
    // While recording, the request carries the Search task hint and the shared session is active
    // in PlayAndRecord.
    EXPECT_EQ(c->speechRecognizer->taskHint(*c->speechRequest), kit::SpeechRecognitionTaskHint::Search);
    EXPECT_TRUE(kit::AudioSession::sharedInstance().isActive());
    EXPECT_EQ(kit::AudioSession::sharedInstance().category(), kit::AudioSessionCategory::PlayAndRecord);
    // 0.5 + 5 + 1 = 6.5 seconds of audio; with at most one partial per quarter second, this allows
    // at most 26 partials below.
    const double seconds = 0.5 + 2 * 2.5 + 1;
    wait(seconds);
    kit::SpeechRecognizer::decodingQueue().waitUntilIdle();
    settle();
    EXPECT_FALSE(finished()) << "the recorder does not stop by itself";
    // The stop clears request and task, removes the tap and deactivates the session at once,
    // before the final text arrives.
    c->stopRecording();
    EXPECT_FALSE(c->isRecording());
    EXPECT_FALSE(c->speechRequest);
    EXPECT_FALSE(c->speechTask);
    EXPECT_FALSE(c->audioEngine->inputNode()->hasTap(0));
    EXPECT_FALSE(kit::AudioSession::sharedInstance().isActive());
    // The final text still comes afterwards through the decoding queue, so it is awaited rather
    // than checked right away.
    waitForTheEnd();

    ASSERT_GE(reports.size(), 3u);
    // All but the last report are partials; static_cast<size_t>(6.5 / 0.25) is 26, so at most 26
    // may come.
    EXPECT_LE(reports.size() - 1, static_cast<size_t>(seconds / 0.25));
    size_t words = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(reports[i].isError);
        EXPECT_FALSE(reports[i].customData);
        // Only the last report is final, and the word count never shrinks from one report to the
        // next.
        EXPECT_EQ(reports[i].final, i + 1 == reports.size());
        EXPECT_GE(kit::test::wordsOf(*reports[i].text).size(), words) << *reports[i].text;
        words = kit::test::wordsOf(*reports[i].text).size();
    }
    EXPECT_EQ(reports.back().text, "we come in peace can you hear me");
    // The first sentence's words were told before the second was spoken out.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end() - 1,
                            [](const Report& r) { return r.text->rfind("we come in peace", 0) == 0; }));
}

TEST_F(SpeechControllerTest, ASecondStartWhileRecordingChangesNothing) {
    microphone({"show us a sign"});
    auto c = make();
    start(*c);
    wait(0.5);
    ASSERT_TRUE(c->isRecording());
    // Kept to show that the second start replaces neither the request nor the task.
    auto request = c->speechRequest;
    auto task = c->speechTask;
    start(*c);
    wait(3);
    EXPECT_EQ(c->speechRequest, request);
    EXPECT_EQ(c->speechTask, task);
    c->stopRecording();
    waitForTheEnd();
    settle();
    // Exactly one final text, so the second start opened no second run.
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.final; }), 1);
    EXPECT_EQ(reports.back().text, "show us a sign");
}

TEST_F(SpeechControllerTest, StopWhileIdleOnlyDeactivatesTheSession) {
    auto c = make();
    auto& session = kit::AudioSession::sharedInstance();
    // The session is activated from outside, so the stop can be seen to deactivate it with nothing
    // else to undo.
    ASSERT_TRUE(session.setActive(true));
    c->stopRecording();
    EXPECT_FALSE(session.isActive());
    EXPECT_FALSE(c->speechRequest);
    EXPECT_FALSE(c->speechTask);
    EXPECT_FALSE(c->isRecording());
    wait(1);
    EXPECT_TRUE(reports.empty());
}

// A stop that comes while authorisation is still being asked for cancels the start.
TEST_F(SpeechControllerTest, AStopBeforeTheAnswerCancelsTheStart) {
    microphone({"is anyone here"});
    auto c = make();
    // No run-loop turn passes between start and stop, so the stop lands before the authorisation
    // answer; afterwards neither text nor error is reported.
    start(*c);
    c->stopRecording();
    wait(1);
    EXPECT_FALSE(c->isRecording());
    EXPECT_TRUE(reports.empty());
}

// A failed engine start reports the engine's error and leaves no tap on the input node, so the
// next start installs its own and records.
TEST_F(SpeechControllerTest, AFailedEngineStartLeavesNoTapBehind) {
    microphone({"can you hear me"});
    auto c = make();
    // The failure stays on the shared audio system until it is cleared, so it is removed before
    // the second start.
    kit::AudioSystem::shared().setEngineStartFailure(
        kit::Error{"The device is busy", 561015905, "NSOSStatusErrorDomain"});
    start(*c);
    wait(0.5);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].error);
    EXPECT_EQ(reports[0].error->description, "The device is busy");
    EXPECT_FALSE(c->isRecording());
    EXPECT_FALSE(c->audioEngine->inputNode()->hasTap(0));
    EXPECT_FALSE(c->speechRequest);

    kit::AudioSystem::shared().setEngineStartFailure(std::nullopt);
    reports.clear();
    start(*c);
    wait(3);
    c->stopRecording();
    waitForTheEnd();
    EXPECT_EQ(reports.back().text, "can you hear me");
}

// A session that cannot be set up is written to the console; the recording goes on.
TEST_F(SpeechControllerTest, ASessionFailureIsLoggedAndTheStartGoesOn) {
    microphone({"is anyone here"});
    auto& session = kit::AudioSession::sharedInstance();
    // Injected into the shared session's category call, and cleared at the end so that later tests
    // get a working session.
    session.injectFailure(kit::AudioSession::Operation::SetCategory, kit::Error{"Session refused"});
    auto c = make();
    start(*c);
    wait(0.5);
    EXPECT_TRUE(consoleHas("Session refused"));
    EXPECT_TRUE(c->isRecording());
    c->stopRecording();
    session.clearFailures();
}

TEST_F(SpeechControllerTest, LocalesOutsideTheSupportedSetAreRefused) {
    const auto supported = SpeechController::supportedLocales();
    ASSERT_FALSE(supported.empty());
    for (auto& l : supported) EXPECT_TRUE(SpeechController::localeSupported(l)) << l;
    struct Case {
        std::string locale;
        bool supported;
    };
    // Underscore and hyphen region forms and a trailing encoding are accepted. Another language, a
    // bare language code and an empty string are refused.
    for (const Case& k : std::vector<Case>{
             {"en_GB", true}, {"en-AU", true}, {"en_US.UTF-8", true}, {"es_ES", false}, {"en", false}, {"", false}}) {
        SCOPED_TRACE(k.locale);
        EXPECT_EQ(SpeechController::localeSupported(k.locale), k.supported);
        auto made = SpeechController::make(k.locale);
        // make logs the requested locale whether or not it accepts it.
        EXPECT_TRUE(consoleHas("Note: Locale is " + k.locale));
        EXPECT_EQ(made.ok(), k.supported);
        if (!made.ok()) {
            EXPECT_EQ(made.error().description,
                      "Locale not supported. Check SpeechController.supportedLocales() or  "
                      "SpeechController.localeSupported(locale: Locale)");
        }
    }
}

// The overlay's factory makes a recorder for the device's locale; for a locale it refuses, none,
// with the refusal on the console.
TEST_F(SpeechControllerTest, TheOverlayFactoryFollowsTheDeviceLocale) {
    // A default-made overlay has a factory and no datasource. The factory is called on each use,
    // so a later change of device locale changes its result.
    VoiceOverlayController overlay;
    ASSERT_TRUE(overlay.recordableHandler);
    EXPECT_TRUE(std::dynamic_pointer_cast<SpeechController>(overlay.recordableHandler()));
    EXPECT_FALSE(overlay.datasource.has_value());
    // fr_FR is outside the supported set, so the factory returns nullptr and the refusal text
    // reaches the console.
    kit::Device::current().locale = "fr_FR";
    EXPECT_EQ(overlay.recordableHandler(), nullptr);
    EXPECT_TRUE(consoleHas(
        "Locale not supported. Check SpeechController.supportedLocales() or  SpeechController.localeSupported(locale: "
        "Locale)"));
}

}  // namespace
}  // namespace listentest
