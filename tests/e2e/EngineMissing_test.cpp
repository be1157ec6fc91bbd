// The real program with espeak-ng made unloadable: each talker says so where its word would be,
// starts no session, and the program goes on to other screens and quits normally.
#include <gtest/gtest.h>

#include <string>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "UnloadableLibrary.h"

namespace {

class EngineMissing : public kit::test::KitTest {};

TEST_F(EngineMissing, ATalkerWithoutItsSpeechEngineShowsWhyAndTheProgramGoesOn) {
    // An entry for a library no engine uses comes first: only the matching one counts.
    kit::test::UnloadableLibrary unrelated("libunrelated.so.1");
    kit::test::UnloadableLibrary unloadable("libespeak-ng.so.1");
    auto shots = home() / "shots";
    const std::string tour =
        "wait 2\n"
        "tap tab1\nwait 1\n"
        "tap buttonLeft\nwait 1\n"
        "tap btStart\nwait 1\n"
        "dump session.json\n"
        "wait 40\n"
        "back\nwait 1\n"
        "tap buttonRight\nwait 1\n"
        "tap btStart\nwait 1\n"
        "dump question.json\n"
        "wait 40\n"
        "tap tab0\nwait 1\n"
        "dump meter.json\n"
        "quit\n";
    auto run = e2e::runTour(home(), tour, "--seed 9 --shots '" + shots.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string missing = "The speech engine is not available: cannot load libespeak-ng.so.1";
    EXPECT_NE(run.output.find(missing), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Num de records is"), std::string::npos) << "a word came: " << run.output;
    for (const char* dump : {"session.json", "question.json"}) {
        SCOPED_TRACE(dump);
        const std::string shown = e2e::viewField(shots / dump, "textHere", "text");
        EXPECT_EQ(shown.rfind(missing, 0), 0u) << shown;
        EXPECT_NE(shown.find("too short"), std::string::npos) << shown;
        EXPECT_EQ(e2e::viewField(shots / dump, "btStart", "hidden"), "false");
    }
    EXPECT_TRUE(std::filesystem::exists(shots / "meter.json"));
}

// With FFmpeg unloadable the spirit box says why it cannot sound, on the screen, and stays off
// (no static, no ghosts in silence).
TEST_F(EngineMissing, TheSpiritBoxWithoutItsMediaEngineShowsWhyAndStaysOff) {
    kit::test::UnloadableLibrary unloadable("libavformat.so.59");
    auto shots = home() / "shots";
    const std::string tour =
        "wait 2\ntap tab1\nwait 1\ntap btSpiritBox\nwait 1\ntap playButton\nwait 3\ndump box.json\n"
        "back\nwait 1\ndump chooser.json\nquit\n";
    auto run = e2e::runTour(home(), tour, "--seed 9 --shots '" + shots.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string missing = "The media engine is not available: cannot load libavformat.so.59";
    const std::string shown = e2e::viewField(shots / "box.json", "soundMessage", "text");
    EXPECT_EQ(shown.rfind(missing, 0), 0u) << shown;
    EXPECT_EQ(e2e::viewField(shots / "box.json", "soundMessage", "hidden"), "false");
    EXPECT_EQ(e2e::viewField(shots / "box.json", "playButton", "image"), "buttonOff2");
    EXPECT_EQ(e2e::viewField(shots / "box.json", "imgViewTvSnow", "animating"), "false");
    EXPECT_TRUE(std::filesystem::exists(shots / "chooser.json"));
}

}  // namespace
