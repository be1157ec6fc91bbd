// The listening permissions on a fresh home: granted through the prompts, then refused and
// granted again on the privacy page.
#include <gtest/gtest.h>

#include <fstream>

#include "E2eSupport.h"
#include "SpeechTestSupport.h"

namespace {

bool contains(const kit::Value& v, const std::string& needle) {
    return v.toJson().find(needle) != std::string::npos;
}

std::string permissionsFile(const std::filesystem::path& home) {
    for (auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.path().filename() == "permissions.json") {
            std::ifstream in(e.path());
            return std::string((std::istreambuf_iterator<char>(in)), {});
        }
    return "";
}

struct TourRun {
    kit::test::TempDir home, shots;
    int rc = 0;
    std::string output;
    void tour(const std::string& name) {
        auto speech = kit::test::spokenSentences({"is anyone here"}, 1.0, 44100);
        speech.append(kit::test::silence(3, 44100));
        auto mic = home.path() / "speech.wav";
        ASSERT_TRUE(kit::test::writeWav(mic, speech));
        auto grammar = kit::test::writeGrammar(home.path());
        auto script = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / name;
        std::string cmd = "UMBRASCOPE_SPEECH_GRAMMAR='" + grammar.string() + "' " + UMBRASCOPE_BIN +
                          " --headless --clock manual --audio null --home '" + home.path().string() + "' --shots '" +
                          shots.path().string() + "' --microphone '" + mic.string() + "' --script '" + script.string() +
                          "' > '" + (home.path() / "out.txt").string() + "' 2>&1";
        rc = std::system(cmd.c_str());
        std::ifstream log(home.path() / "out.txt");
        output.assign((std::istreambuf_iterator<char>(log)), {});
    }
};

TEST(PermissionsTour, BothPromptsAcceptedOpenTheGate) {
    TourRun run;
    run.tour("permissions.txt");
    ASSERT_EQ(run.rc, 0) << run.output;
    const auto& shots = run.shots.path();
    EXPECT_TRUE(contains(e2e::readJson(shots / "permissions-ask.json"), "PermissionViewController"));
    EXPECT_TRUE(
        contains(e2e::readJson(shots / "permissions-microphone-prompt.json"), "Would Like to Access the Microphone"));
    EXPECT_TRUE(
        contains(e2e::readJson(shots / "permissions-speech-prompt.json"), "Would Like to Access Speech Recognition"));
    EXPECT_FALSE(contains(e2e::readJson(shots / "permissions-granted.json"), "PermissionViewController"));
    EXPECT_TRUE(contains(e2e::readJson(shots / "permissions-result.json"), "is anyone here"));
    auto file = permissionsFile(run.home.path());
    EXPECT_NE(file.find("\"microphone\": \"granted\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"speechRecognition\": \"authorized\""), std::string::npos) << file;
    for (auto* shot : {"permissions-ask.png", "permissions-microphone-prompt.png", "permissions-granted.png",
                       "permissions-result.png"})
        EXPECT_TRUE(std::filesystem::exists(shots / shot)) << shot;
}

TEST(PermissionsTour, ARefusalIsUndoneOnThePrivacyPage) {
    TourRun run;
    run.tour("permissions-refused.txt");
    ASSERT_EQ(run.rc, 0) << run.output;
    const auto& shots = run.shots.path();
    EXPECT_TRUE(contains(e2e::readJson(shots / "permissions-refused.json"), "NoPermissionViewController"));
    EXPECT_TRUE(contains(e2e::readJson(shots / "permissions-privacy.json"), "PrivacySettingsViewController"));
    auto done = e2e::readJson(shots / "permissions-done.json");
    EXPECT_FALSE(contains(done, "NoPermissionViewController"));
    EXPECT_TRUE(contains(e2e::readJson(shots / "permissions-refused-result.json"), "is anyone here"));
    auto file = permissionsFile(run.home.path());
    EXPECT_NE(file.find("\"microphone\": \"granted\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"speechRecognition\": \"authorized\""), std::string::npos) << file;
}

}  // namespace
