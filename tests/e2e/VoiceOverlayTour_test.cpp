// The voice overlay's listening screen in the real program: listening at once with a pulsing
// button, the heard words under "Searching for:", closed with the text handed on, then the cross.
#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "SpeechTestSupport.h"

namespace {

using e2e::namedInWindow;

// Reads a view's "text" field through e2e::textField, so each check below compares the label's
// text with an exact string.
std::string text(const kit::Value* v) {
    return e2e::textField(v, "text");
}

TEST(VoiceOverlayTour, ListensShowsTheWordsAndClosesWithThem) {
    kit::test::TempDir home, shots;
    // The microphone file is this sentence followed by silence, both built at 44100 so the
    // appended parts share one rate.
    auto speech = kit::test::spokenSentences({"is anyone here"}, 1.0, 44100);
    speech.append(kit::test::silence(8, 44100));
    auto mic = home.path() / "speech.wav";
    ASSERT_TRUE(kit::test::writeWav(mic, speech));
    auto grammar = kit::test::writeGrammar(home.path());
    auto script = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "voice-overlay.txt";
    // The program runs headless on the manual clock and reads speech.wav as its microphone; the
    // environment names the grammar file and grants both microphone and recognition permission.
    auto run = e2e::runProgram("--headless --clock manual --audio null --home '" + home.path().string() +
                                   "' --shots '" + shots.path().string() + "' --microphone '" + mic.string() +
                                   "' --script '" + script.string() + "'",
                               "UMBRASCOPE_SPEECH_GRAMMAR='" + grammar.string() +
                                   "' UMBRASCOPE_MICROPHONE_PERMISSION=granted "
                                   "UMBRASCOPE_SPEECH_RECOGNITION_PERMISSION=authorized");
    // A nonzero status means the tour failed, and its console output is printed with the failure.
    ASSERT_EQ(run.status, 0) << run.output;
    const auto& dir = shots.path();

    auto listening = e2e::readJson(dir / "voice-listening.json");
    auto* button = namedInWindow(listening, "recordingButton");
    ASSERT_TRUE(button) << listening.toJson();
    EXPECT_EQ(text(namedInWindow(listening, "titleLabel")), "Listening...");
    // The pulse is read from the button's "isAnimating" field; a missing or non-boolean field
    // counts as not pulsing.
    auto* pulsing = e2e::get(*button, "isAnimating");
    EXPECT_TRUE(pulsing && pulsing->isBool() && pulsing->asBool()) << button->toJson();

    auto heard = e2e::readJson(dir / "voice-heard.json");
    EXPECT_EQ(text(namedInWindow(heard, "titleLabel")), "Searching for:");
    EXPECT_EQ(text(namedInWindow(heard, "subtitleLabel")), "is anyone here");

    // Once closed, the button is gone from the window; the console lines show the final words were
    // handed on and recording toggled off.
    EXPECT_FALSE(namedInWindow(e2e::readJson(dir / "voice-closed.json"), "recordingButton"));
    EXPECT_NE(run.output.find("callback: getting is anyone here"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("callback: is it final? true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Begin toggleRecording. Now is true will be changed to false"), std::string::npos);
    EXPECT_FALSE(namedInWindow(e2e::readJson(dir / "voice-crossed.json"), "recordingButton"));
    // Screenshots are checked for only the first two steps; the later steps are checked through
    // their dumps alone.
    for (auto* shot : {"voice-listening.png", "voice-heard.png"})
        EXPECT_TRUE(std::filesystem::exists(dir / shot)) << shot;
}

}  // namespace
