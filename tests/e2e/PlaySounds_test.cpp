#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "kit/audio/AudioFile.h"

namespace {

TEST(PlaySoundsTour, OpeningTheTestScreenWritesAPlayableSpeechFile) {
    kit::test::TempDir home;
    auto run = e2e::runTour(home.path(), "wait 1\nopen PlaySoundsViewController\nwait 3\ndump " +
                                             (home.path() / "out.json").string() + "\ntap closeButton\nwait 1\ndump " +
                                             (home.path() / "closed.json").string() + "\n");
    ASSERT_EQ(run.status, 0) << run.output;
    auto file = home.path() / "data" / "Documents" / "textToSpeech.m4a";
    ASSERT_TRUE(std::filesystem::exists(file)) << run.output;
    EXPECT_NE(run.output.find("La url es Optional(" + file.string() + ")"), std::string::npos) << run.output;
    auto decoded = kit::AudioFile::openForReading(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    // The sentence takes a couple of seconds to say.
    EXPECT_GT((*decoded)->duration(), 1.0);
    EXPECT_LT((*decoded)->duration(), 6.0);
    EXPECT_NE(e2e::readJson(home.path() / "out.json").toJson().find("PlaySoundsViewController"), std::string::npos);
    EXPECT_EQ(e2e::readJson(home.path() / "closed.json").toJson().find("PlaySoundsViewController"), std::string::npos);
}

}  // namespace
