// Going back (Escape in the window, `back` in a tour) on every screen the tours reach, on the
// phone and the tablet: the user is on the screen below or still where they were, and the tab bar
// is always there (the splash under it has no way forward). One headless run per device.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SpeechTestSupport.h"
#include "TestSupport.h"

namespace {

using kit::Value;

// The screens of a dump from the bottom up: each presented level, the selected tab (with its
// index) and every screen of a navigation stack.
void screensOf(const Value& vc, std::vector<std::string>& out) {
    std::string cls = e2e::textField(&vc, "class");
    auto* children = e2e::get(vc, "children");
    if (cls == "TabBarController") {
        auto* index = e2e::get(vc, "selectedIndex");
        int i = index ? static_cast<int>(index->toDouble().value_or(-1)) : -1;
        out.push_back(cls + "#" + std::to_string(i));
        if (children && children->isArray() && i >= 0 && i < static_cast<int>(children->asArray().size()))
            screensOf(children->asArray()[i], out);
    } else if (cls == "NavigationController" && children && children->isArray()) {
        for (const auto& c : children->asArray()) out.push_back(e2e::textField(&c, "class"));
    } else {
        out.push_back(cls);
    }
    if (auto* presented = e2e::get(vc, "presented")) screensOf(*presented, out);
}

std::vector<std::string> screens(const std::filesystem::path& dumpFile) {
    std::vector<std::string> out;
    auto dump = e2e::readJson(dumpFile);
    if (auto* root = e2e::get(dump, "controllers")) screensOf(*root, out);
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : " > ") + e;
    return s;
}

// A screen the tours reach: the steps there from a tab's first screen, and what brings the run
// back to a tab's first screen after the one `back` under test (several `back`s, an alert answered).
struct Route {
    const char* name;
    const char* steps;
    const char* after;
};

// clang-format off
const Route kRoutes[] = {
    {"meter", "tab 0", ""},
    {"save reading alert", "tab 0\ntap btSaveReading", "tap alertAction:Cancel"},
    {"history", "tab 0\ntap btSeeHistory", "back"},
    {"ghost camera", "tab 0\ntap btSLS\nwait 1", "back"},
    {"camera settings", "tab 0\ntap btSLS\nwait 1\ntap btSettings", "back\nback"},
    {"talk chooser", "tab 1", ""},
    {"session talker", "tab 1\ntap buttonLeft", "back"},
    {"voices", "tab 1\ntap buttonLeft\ntap btVoices", "back\nback"},
    {"cards pop-up", "tab 1\ntap buttonLeft\ntap btCardReading", "back\nback"},
    {"card description", "tab 1\ntap buttonLeft\ntap btCardReading\ntap btNext", "back\nback\nback"},
    {"question talker", "tab 1\ntap buttonRight", "back"},
    {"notification permission", "tab 1\ntap buttonRight\ntap questionHere\ntype Is anyone here?\ntap btStart", "tap alertAction:Allow\ntap btStop\nback"},
    {"session analysis", "tab 1\ntap buttonRight\ntap questionHere\ntype Is anyone here?\ntap btStart\nwait 40\ntap btStop\ntap btYesAI", "back\nback"},
    {"words list", "tab 1\ntap btWordsList", "back"},
    {"spirit box", "tab 1\ntap btSpiritBox", "back"},
    {"spirit box information", "tab 1\ntap btSpiritBox\ntap btInfo", "tap alertAction:OK\nback"},
    {"recorder", "tab 2", ""},
    {"permission gate", "tab 2\ntap btStart", ""},
    {"permission prompt", "tab 2\ntap btStart\ntap firstPermissionButton", "tap alertAction:Don't Allow"},
    {"privacy settings", "tab 2\ntap firstPermissionButton", "tap firstPermissionButton\ntap privacyMicrophoneSwitch\ntap privacySpeechSwitch\ntap privacyDoneButton\ntap secondPermissionButton"},
    {"recordings", "tab 2\ntap btStart\nwait 2\ntap btStart\nwait 1\ntap btRecordings", "back"},
    {"share sheet", "tab 2\ntap btRecordings\ntap shareButton", "back\nback"},
    {"delete alert", "tab 2\ntap btRecordings\ntap trashButton", "tap alertAction:No\nback"},
    {"listen only", "tab 2\ntap btListenOnly", "back"},
    {"voice overlay", "tab 2\naction voiceInput", "back"},
    {"readings", "tab 3", ""},
    {"tarot spread", "tab 3\ntap btnAskQuestion", "back"},
    {"tarot reading", "tab 3\ntap btnAskQuestion\ntap questionHere\ntype Will I find it?\nkey return\ntap slot2003\ntap carouselItem0\ntap slot2001\ntap carouselItem1\ntap slot2002\ntap carouselItem2\ntap btnRead", "back\nback"},
    {"explore session", "tab 3\nopen ExploreSessionAI", "back"},
    {"places alerts", "tab 4", "tap alertAction:Cancel\ntap alertAction:OK\ntap alertAction:OK"},
    {"places", "tab 4", ""},
    {"settings", "tab 5", ""},
    {"quick start", "tab 5\ntap Quick Start", "back"},
    {"ghost hunting", "tab 5\ntap Ghost Hunting", "back"},
    {"voice effects test", "tab 5\ntap Ghost Hunting\ntap voiceEffectsTestButton", "back\nback"},
    {"early hunters", "tab 5\ntap Early Hunters", "back"},
    {"web page", "tab 5\ntap Example Of Use", "back"},
    {"places list", "tab 5\ntap getLocationsButton", "back"},
    {"places map alert", "tab 5\ntap getLocationsButton\ntap btShowMap", "tap alertAction:OK\ntap alertAction:OK\nback\nback"},
    {"places map", "tab 5\ntap getLocationsButton\ntap btShowMap\ntap alertAction:OK\ntap alertAction:OK", "back"},
    // Last: the settings list stays scrolled to its end.
    {"contact", "tab 5\ndrag 195 650 195 350\ntap Contact us", ""},
};
// clang-format on

class GoingBack : public ::testing::TestWithParam<const char*> {};

TEST_P(GoingBack, EveryScreenGoesOneBackOrStays) {
    const std::string device = GetParam();
    kit::test::TempDir home;
    auto mic = home.path() / "quiet.wav";
    ASSERT_TRUE(kit::test::writeWav(mic, kit::test::silence(4, 16000)));
    const auto models = std::filesystem::path(UMBRA_BINARY_DIR) / "testdata" / "pose";
    // Each step is given half a second to end its transitions.
    auto paced = [](std::string steps) {
        std::string out;
        for (std::size_t at = 0; at < steps.size();) {
            auto end = steps.find('\n', at);
            if (end == std::string::npos) end = steps.size();
            out += steps.substr(at, end - at) + "\nwait 0.5\n";
            at = end + 1;
        }
        return out;
    };
    std::string script = "wait 1\n";
    for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
        auto dump = [&](const char* when) { return (home.path() / (std::to_string(i) + when + ".json")).string(); };
        script += paced(kRoutes[i].steps) + "dump " + dump("before") + "\nback\nwait 1\ndump " + dump("after") + "\n" +
                  paced(kRoutes[i].after);
    }
    std::ofstream(home.path() / "tour.txt") << script;
    // Mail and the desktop's programs are recorded, not run.
    auto run = e2e::runProgram(
        "--headless --clock manual --audio null --device " + device + " --home '" + home.path().string() +
            "' --script '" + (home.path() / "tour.txt").string() + "' --microphone '" + mic.string() + "' --camera '" +
            (models / "scene.png").string() + "' --pose-model '" + (models / "scene.onnx").string() + "'",
        "UMBRASCOPE_SUPPORT_EMAIL=help@example.org UMBRASCOPE_HANDOFF=record");
    for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
        auto before = screens(home.path() / (std::to_string(i) + "before.json"));
        auto after = screens(home.path() / (std::to_string(i) + "after.json"));
        auto below = before;
        if (!below.empty()) below.pop_back();
        SCOPED_TRACE(std::string(kRoutes[i].name) + ": " + joined(before) + "  ->  " + joined(after));
        EXPECT_GT(before.size(), 2u);  // the splash, the tab bar and a screen at least
        EXPECT_TRUE(after == before || after == below);
        EXPECT_TRUE(std::count_if(after.begin(), after.end(),
                                  [](const std::string& s) { return s.rfind("TabBarController#", 0) == 0; }) == 1);
    }
    EXPECT_EQ(run.status, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Devices, GoingBack, ::testing::Values("phone", "tablet"));

}  // namespace
