// The EVP tour on espeak-ng speech rendered now, recognised with a small grammar.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "E2eSupport.h"
#include "FakeDesktop.h"
#include "SpeechTestSupport.h"

namespace {

using e2e::namedInWindow;

std::string text(const kit::Value* node) {
    return e2e::textField(node, "text");
}

bool contains(const kit::Value& v, const std::string& needle) {
    return v.toJson().find(needle) != std::string::npos;
}

TEST(EvpTour, RecordsTranscribesSavesPlaysListsSharesAndDeletes) {
    kit::test::TempDir home, shots;
    auto speech = kit::test::spokenSentences({"is anyone here", "show us a sign"}, 1.0, 44100);
    speech.append(kit::test::silence(2, 44100));
    auto mic = home.path() / "speech.wav";
    ASSERT_TRUE(kit::test::writeWav(mic, speech));
    auto grammar = kit::test::writeGrammar(home.path());
    auto tour = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "evp.txt";
    // The share sheet's copy goes to a stand-in clipboard program.
    kit::test::FakeDesktop desktop;
    desktop.program("xclip", 0);
    std::string cmd =
        "UMBRASCOPE_HANDOFF=desktop UMBRASCOPE_SPEECH_GRAMMAR='" + grammar.string() +
        "' UMBRASCOPE_MICROPHONE_PERMISSION=granted UMBRASCOPE_SPEECH_RECOGNITION_PERMISSION=authorized " +
        UMBRASCOPE_BIN + " --headless --clock manual --audio null --home '" + home.path().string() + "' --shots '" +
        shots.path().string() + "' --microphone '" + mic.string() + "' --script '" + tour.string() + "' > '" +
        (home.path() / "out.txt").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream log(home.path() / "out.txt");
    std::string output((std::istreambuf_iterator<char>(log)), {});
    ASSERT_EQ(rc, 0) << output;

    auto result = e2e::readJson(shots.path() / "evp-result.json");
    EXPECT_EQ(text(namedInWindow(result, "textHere")), "is anyone here\nshow us a sign");
    EXPECT_TRUE(contains(result, "\"idleTimerDisabled\":true")) << result.toJson().substr(0, 400);
    EXPECT_NE(output.find("Best transcription: show us a sign"), std::string::npos);

    auto playing = e2e::readJson(shots.path() / "evp-playing.json");
    auto* waveform = namedInWindow(playing, "waveformView");
    ASSERT_TRUE(waveform);
    EXPECT_EQ(e2e::get(*waveform, "waveformWidth")->toDouble().value_or(0), 390);
    EXPECT_EQ(e2e::get(*namedInWindow(playing, "playControlContainer"), "alpha")->toDouble().value_or(0), 1);

    auto listed = e2e::readJson(shots.path() / "evp-recordings.json");
    EXPECT_TRUE(contains(listed, "01.01.2026 00:00:")) << listed.toJson().substr(0, 400);
    auto share = e2e::readJson(shots.path() / "evp-share.json");
    EXPECT_TRUE(contains(share, "ActivityViewController"));
    for (auto* action : {"shareOpen", "shareShowInFolder", "shareCopy", "shareCopyPath", "shareMail"})
        EXPECT_TRUE(namedInWindow(share, action)) << action;
    // Copy put the recording on the clipboard as a file and closed the sheet.
    const std::string name = text(namedInWindow(share, "shareFileName"));
    EXPECT_EQ(name.substr(0, 11), "01.01.2026 ") << name;
    EXPECT_EQ(desktop.args("xclip"), (std::vector<std::string>{"-selection", "clipboard", "-t", "text/uri-list"}));
    const std::string uri = desktop.input("xclip");
    EXPECT_EQ(uri.rfind("file://" + home.path().string(), 0), 0u) << uri;
    EXPECT_NE(uri.find("/recordings/01.01.2026%20"), std::string::npos) << uri;
    EXPECT_FALSE(contains(e2e::readJson(shots.path() / "evp-shared.json"), "ActivityViewController"));

    // Deleted from the list: the folder is empty; the transcription-only screen wrote nothing.
    auto recordings = home.path() / "data" / "Documents" / "recordings";
    EXPECT_TRUE(std::filesystem::is_directory(recordings));
    EXPECT_TRUE(std::filesystem::is_empty(recordings));
    auto listenOnly = e2e::readJson(shots.path() / "evp-listen-only.json");
    EXPECT_EQ(text(namedInWindow(listenOnly, "textHere")), "is anyone here\nshow us a sign");
    for (auto* shot : {"evp-ready.png", "evp-listening.png", "evp-result.png", "evp-playing.png", "evp-recordings.png",
                       "evp-share.png", "evp-deleted.png", "evp-listen-only.png"})
        EXPECT_TRUE(std::filesystem::exists(shots.path() / shot)) << shot;
}

}  // namespace
