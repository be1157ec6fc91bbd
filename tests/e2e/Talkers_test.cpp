// The talkers tour on the real program, seeded, on the manual clock: what each screen shows is
// read back from the dumps, the console and the recorded sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioFile.h"

namespace {

void collect(const kit::Value& v, const std::string& name, std::vector<const kit::Value*>& out) {
    if (v.isDictionary()) {
        if (auto* n = e2e::get(v, "name"); n && n->isString() && n->asString() == name) out.push_back(&v);
        for (const auto& [k, child] : v.asDictionary()) collect(child, name, out);
    } else if (v.isArray()) {
        for (const auto& child : v.asArray()) collect(child, name, out);
    }
}

// The views of a dump with this name (outlet or tour name).
std::vector<const kit::Value*> named(const kit::Value& dump, const std::string& name) {
    std::vector<const kit::Value*> out;
    collect(dump, name, out);
    return out;
}

std::string field(const kit::Value* v, const std::string& key) {
    auto* f = v ? e2e::get(*v, key) : nullptr;
    if (!f) return "";
    if (f->isString()) return f->asString();
    if (f->isBool()) return f->asBool() ? "true" : "false";
    return f->toJson();
}

class TalkersTour : public kit::test::KitTest {};

TEST_F(TalkersTour, WalksBothTalkersTheVoicesTheListAndALink) {
    std::ifstream in(std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "talkers.txt");
    std::stringstream tour;
    tour << in.rdbuf();
    auto shots = home() / "shots";
    auto sound = home() / "talkers.wav";
    auto run = e2e::runTour(home(), tour.str(),
                            "--seed 9 --shots '" + shots.string() + "' --audio 'record:" + sound.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;

    // Waiting: the red light and the radar animate, Start is hidden.
    auto waiting = e2e::readJson(shots / "talkers-02-waiting.json");
    EXPECT_EQ(field(named(waiting, "topRojo").at(0), "animating"), "true");
    EXPECT_EQ(field(named(waiting, "imgRadar").at(0), "image"), "radarResized");
    EXPECT_EQ(field(named(waiting, "btStart").at(0), "hidden"), "true");

    // A word is shown, stored and heard.
    auto word = e2e::readJson(shots / "talkers-03-word.json");
    std::string shown = field(named(word, "textHere").at(0), "text");
    EXPECT_FALSE(shown.empty());
    EXPECT_NE(run.output.find("Num de records is 1"), std::string::npos);
    EXPECT_NE(run.output.find("Made audio file with "), std::string::npos);

    // The voice chooser stores the switch's voice and closes.
    EXPECT_NE(run.output.find("Value changed in Alex Switch"), std::string::npos);
    auto chosen = e2e::readJson(shots / "talkers-05-voice-chosen.json");
    EXPECT_TRUE(named(chosen, "CharlotteSwitch").empty());

    // The typed question gets its answer; Yes hands it over; coming back ends the session.
    auto answer = e2e::readJson(shots / "talkers-06-answer.json");
    EXPECT_EQ(field(named(answer, "questionHere").at(0), "text"), "Will I find the key?");
    EXPECT_NE(run.output.find("Segue destination is ExploreSession AI"), std::string::npos);
    EXPECT_NE(run.output.find("Question:'Will I find the key?'"), std::string::npos);
    auto ended = e2e::readJson(shots / "talkers-09-ended.json");
    EXPECT_EQ(field(named(ended, "questionHere").at(0), "text"),
              "Session ended. Begin again, write your question here and click on 'Start question' \u26a0\ufe0f");
    EXPECT_EQ(field(named(ended, "textHere").at(0), "text"), "Answer will show up here");
    EXPECT_NE(run.output.find("Pressed Later"), std::string::npos);

    // The list: newest first, the question with its answer; the swipe deletes it.
    auto list = e2e::readJson(shots / "talkers-11-list.json");
    std::vector<std::string> rows;
    for (auto* v : named(list, "currentDate")) rows.push_back(field(v, "text"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.rfind("Will I find the key? Answer:", 0) == 0; }));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [&](const std::string& r) { return !r.empty() && shown.rfind(r, 0) == 0; }));
    auto after = e2e::readJson(shots / "talkers-12-list-after-delete.json");
    EXPECT_EQ(named(after, "currentDate").size(), 1u);

    // The link opens the session talker on the talker tab.
    auto linked = e2e::readJson(shots / "talkers-13-link.json");
    EXPECT_NE(linked.toJson().find("\"ViewVeilvoxiPad\""), std::string::npos);
    EXPECT_NE(run.output.find("Deep link URL received: https://umbrascope.example/any/path?q=1"), std::string::npos);

    // The recording holds the tour's length and the words were heard in it.
    auto recorded = kit::AudioFile::readAll(sound);
    ASSERT_TRUE(recorded.ok()) << recorded.error().description;
    EXPECT_GT(recorded->frameLength(), 44100 * 90);
    float peak = 0;
    for (int c = 0; c < recorded->format().channels; ++c)
        for (int i = 0; i < recorded->frameLength(); ++i) peak = std::max(peak, std::abs(recorded->channelData(c)[i]));
    EXPECT_GT(peak, 0.05f);
}

}  // namespace
