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
    void tour(const std::string& name, const std::string& environment = "") {
        auto speech = kit::test::spokenSentences({"is anyone here"}, 1.0, 44100);
        speech.append(kit::test::silence(3, 44100));
        auto mic = home.path() / "speech.wav";
        ASSERT_TRUE(kit::test::writeWav(mic, speech));
        auto grammar = kit::test::writeGrammar(home.path());
        auto script = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / name;
        std::string cmd = environment + " UMBRASCOPE_SPEECH_GRAMMAR='" + grammar.string() + "' " + UMBRASCOPE_BIN +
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
    run.tour(
        "permissions-refused.txt",
        "UMBRASCOPE_CAMERA=/srv/ghost-walk.mp4 UMBRASCOPE_LOCATION_LATITUDE=51.5 UMBRASCOPE_LOCATION_LONGITUDE=-0.125 "
        "UMBRASCOPE_LOCATION_AUTHORIZATION=denied");
    ASSERT_EQ(run.rc, 0) << run.output;
    const auto& shots = run.shots.path();
    EXPECT_TRUE(contains(e2e::readJson(shots / "permissions-refused.json"), "NoPermissionViewController"));
    auto privacy = e2e::readJson(shots / "permissions-privacy.json");
    EXPECT_TRUE(contains(privacy, "PrivacySettingsViewController"));
    // The camera and the location rows show what this run was given.
    EXPECT_EQ(e2e::textField(e2e::namedInWindow(privacy, "privacyCameraValue"), "text"), "/srv/ghost-walk.mp4");
    EXPECT_EQ(e2e::textField(e2e::namedInWindow(privacy, "privacyLocationValue"), "text"), "51.5000, -0.1250");
    EXPECT_NE(e2e::textField(e2e::namedInWindow(privacy, "privacyLocationHint"), "text").find("Access: denied"),
              std::string::npos);
    auto done = e2e::readJson(shots / "permissions-done.json");
    EXPECT_FALSE(contains(done, "NoPermissionViewController"));
    EXPECT_TRUE(contains(e2e::readJson(shots / "permissions-refused-result.json"), "is anyone here"));
    auto file = permissionsFile(run.home.path());
    EXPECT_NE(file.find("\"microphone\": \"granted\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"speechRecognition\": \"authorized\""), std::string::npos) << file;
}

}  // namespace
