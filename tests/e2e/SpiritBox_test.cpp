// The spirit-box tour on the real program, on the manual clock with a seed: the box opens from the
// talker chooser in landscape, tunes in, shows the static and a ghost at half opacity inside its
// bounds, shows the information alert, turns to the other landscape and to portrait, switches off
// and goes back to a portrait chooser; the recorded sound has both layers while on and silence
// after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "E2eSupport.h"
#include "kit/audio/AudioFile.h"
#include "kit/core/Value.h"
#include "kit/gfx/Image.h"

namespace {

namespace fs = std::filesystem;

const kit::Value* findView(const kit::Value& v, const std::function<bool(const kit::Value&)>& match) {
    if (match(v)) return &v;
    if (auto* subs = e2e::get(v, "subviews"); subs && subs->isArray())
        for (const auto& s : subs->asArray())
            if (auto* found = findView(s, match)) return found;
    return nullptr;
}

const kit::Value* named(const kit::Value& dump, const std::string& name) {
    return e2e::namedInWindow(dump, name);
}

std::string text(const kit::Value* v, const std::string& key) {
    return e2e::textField(v, key);
}

double number(const kit::Value* v, const std::string& key) {
    auto* f = v ? e2e::get(*v, key) : nullptr;
    return f ? f->toDouble().value_or(-1) : -1;
}

bool flag(const kit::Value* v, const std::string& key) {
    auto* f = v ? e2e::get(*v, key) : nullptr;
    return f && f->toBool().value_or(false);
}

std::vector<double> frame(const kit::Value* v) {
    std::vector<double> out;
    if (auto* f = v ? e2e::get(*v, "frame") : nullptr)
        for (const auto& x : f->asArray()) out.push_back(x.toDouble().value_or(0));
    return out;
}

size_t countOf(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST(SpiritBoxTour, OpensTurnsSwitchesAndCloses) {
    kit::test::TempDir home, shots;
    auto tour = fs::path(UMBRA_SOURCE_DIR) / "tours" / "spirit-box.txt";
    auto wav = home.path() / "box.wav";
    std::string cmd = std::string(UMBRASCOPE_BIN) +
                      " --headless --clock manual --seed 7 --audio 'record:" + wav.string() + "' --home '" +
                      home.path().string() + "' --shots '" + shots.path().string() + "' --script '" + tour.string() +
                      "' > '" + (home.path() / "out.txt").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream log(home.path() / "out.txt");
    std::string output((std::istreambuf_iterator<char>(log)), {});
    ASSERT_EQ(rc, 0) << output;
    auto dump = [&](const std::string& name) { return e2e::readJson(shots.path() / ("spirit-box-" + name + ".json")); };
    auto orientations = [&](const kit::Value& d) {
        return text(&d, "deviceOrientation") + "/" + text(&d, "interfaceOrientation");
    };

    // Opened: the device asked for landscape and the window turned.
    auto open = dump("open");
    EXPECT_EQ(orientations(open), "landscapeRight/landscapeLeft");
    EXPECT_EQ(frame(e2e::get(open, "window")), (std::vector<double>{0, 0, 844, 390}));
    auto* boxView =
        findView(*e2e::get(open, "window"), [](const kit::Value& v) { return text(&v, "controller") == "ZorireBox"; });
    ASSERT_TRUE(boxView);
    auto boxFrame = frame(boxView);
    EXPECT_EQ(boxFrame[2], 844);
    EXPECT_EQ(frame(named(open, "imgViewTvSnow")), (std::vector<double>{0, 0, boxFrame[2], boxFrame[3]}))
        << "the static fills it";
    EXPECT_EQ(text(named(open, "playButton"), "image"), "buttonOff2");
    EXPECT_TRUE(flag(named(open, "btStart"), "hidden")) << "no Start button shown";
    EXPECT_TRUE(flag(named(open, "btStop"), "hidden")) << "no Stop button shown";

    // Tuning in: the overlay, no static yet.
    auto tuning = dump("tuning");
    auto* hud = named(tuning, "myHud");
    ASSERT_TRUE(hud);
    EXPECT_EQ(text(hud, "label"), "Tuning in...");
    EXPECT_EQ(text(hud, "detailsLabel"), "Please wait");
    EXPECT_FALSE(flag(named(tuning, "imgViewTvSnow"), "animating"));
    EXPECT_TRUE(flag(named(tuning, "topRojo"), "animating"));

    // On: the static runs with nearest filtering, a ghost at half opacity within its bounds.
    auto on = dump("on");
    EXPECT_FALSE(named(on, "myHud"));
    auto* snow = named(on, "imgViewTvSnow");
    EXPECT_TRUE(flag(snow, "animating"));
    EXPECT_EQ(number(snow, "animationFrames"), 949);
    EXPECT_EQ(text(snow, "magnificationFilter"), "nearest");
    auto* ghost = named(on, "myGhostImageView");
    ASSERT_TRUE(ghost);
    EXPECT_EQ(number(ghost, "alpha"), 0.5);
    EXPECT_EQ(text(ghost, "image").rfind("ghost", 0), 0u);
    auto g = frame(ghost);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_GE(g[0], 50);
    EXPECT_LE(g[0] + g[2], 660);
    EXPECT_GE(g[1], 20);
    EXPECT_LE(g[1] + g[3], 365);
    EXPECT_EQ(text(named(on, "playButton"), "image"), "buttonOn2");

    // The information alert; the screen on top does not turn, so the interface stands upright.
    auto info = dump("info");
    EXPECT_NE(info.toJson().find("MyAlertViewController"), std::string::npos);
    EXPECT_NE(info.toJson().find("The EVP sounds"), std::string::npos);
    EXPECT_EQ(orientations(info), "landscapeRight/portrait");

    EXPECT_EQ(orientations(dump("left")), "landscapeLeft/landscapeRight");
    auto portrait = dump("portrait");
    EXPECT_EQ(orientations(portrait), "portrait/portrait");
    EXPECT_EQ(frame(named(portrait, "imgViewTvSnow"))[2], 390);
    // The talker tab's navigation bar: no status bar above it in landscape, one again upright.
    auto barHeight = [](const kit::Value& d) {
        auto* bar = findView(*e2e::get(d, "window"), [](const kit::Value& v) {
            return text(&v, "class") == "NavigationBar" && !flag(&v, "hidden");
        });
        return bar ? frame(bar)[3] : -1.0;
    };
    EXPECT_EQ(barHeight(open), 44);
    EXPECT_EQ(barHeight(portrait), 47 + 44);

    // Off: the static stops, the ghost goes, both players report their stop.
    auto off = dump("off");
    EXPECT_FALSE(flag(named(off, "imgViewTvSnow"), "animating"));
    EXPECT_FALSE(named(off, "myGhostImageView"));
    EXPECT_EQ(text(named(off, "playButton"), "image"), "buttonOff2");
    auto afterOff = output.substr(output.rfind("Function toggleButton pressed"));
    EXPECT_EQ(countOf(afterOff, "did finish playing with success: false"), 2u) << afterOff;
    EXPECT_EQ(countOf(afterOff, "Se va a oir"), 0u) << afterOff;
    EXPECT_NE(output.find("Foreground: Se va a oir "), std::string::npos);
    EXPECT_NE(output.find("Background: Se va a oir "), std::string::npos);

    auto closed = dump("closed");
    EXPECT_EQ(closed.toJson().find("ZorireBox"), std::string::npos);
    EXPECT_NE(closed.toJson().find("ViewDecide"), std::string::npos) << "back on the chooser";
    EXPECT_EQ(orientations(closed), "portrait/portrait");

    // Both layers were chosen and heard while on (switched on at 4 s, off at 18 s); silence after.
    EXPECT_NE(output.find("Foreground: Se va a oir evpout"), std::string::npos);
    EXPECT_NE(output.find("Background: Se va a oir background"), std::string::npos);
    auto sound = kit::AudioFile::readAll(wav);
    ASSERT_TRUE(sound.ok()) << sound.error().description;
    const double rate = sound->format().sampleRate;
    auto level = [&](double from, double to) {
        double sum = 0, peak = 0;
        int n = 0;
        for (int i = int(from * rate); i < std::min(sound->frameLength(), int(to * rate)); ++i, ++n) {
            double x = sound->channelData(0)[i];
            sum += x * x;
            peak = std::max(peak, std::abs(x));
        }
        return std::pair{n ? std::sqrt(sum / n) : 0.0, peak};
    };
    EXPECT_GT(sound->frameLength() / rate, 20.0);
    EXPECT_EQ(level(0, 3.9).second, 0) << "nothing before the box is on";
    EXPECT_GT(level(4.1, 17.9).first, 0.01) << "the clips while on";
    EXPECT_EQ(level(18.1, 21).second, 0) << "silence after off";

    // The pictures turn with the window.
    for (auto [name, w, h] : {std::tuple{"landscape", 2532, 1170}, std::tuple{"on", 2532, 1170},
                              std::tuple{"portrait", 1170, 2532}, std::tuple{"closed", 1170, 2532}}) {
        auto img = kit::Image::load(shots.path() / (std::string("spirit-box-") + name + ".png"));
        ASSERT_TRUE(img.ok()) << name;
        EXPECT_EQ((*img)->pixelWidth(), w) << name;
        EXPECT_EQ((*img)->pixelHeight(), h) << name;
    }
}

}  // namespace

// Quick trips: back while the box is still coming in, then in again while it is still leaving and
// back once more at once. The chooser ends up in the window, upright, and takes the next tap.
TEST(SpiritBoxTour, QuickTripsLeaveTheChooserShowingAndTouchable) {
    kit::test::TempDir home;
    auto run = e2e::runTour(home.path(),
                            "wait 2\ntab 1\nwait 1\n"
                            "tap btSpiritBox\nwait 0.1\nback\nwait 0.1\n"
                            "tap btSpiritBox\nwait 0.1\nback\nwait 0.1\n"
                            "tap btSpiritBox\nwait 0.6\nback\nwait 0.1\n"
                            "tap btSpiritBox\nwait 0.1\nback\nwait 2\n"
                            "dump chooser.json\ntap btSpiritBox\nwait 1\ndump box.json\n",
                            "--seed 7 --shots '" + home.path().string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    auto chooser = e2e::readJson(home.path() / "chooser.json");
    EXPECT_EQ(text(&chooser, "interfaceOrientation"), "portrait");
    EXPECT_TRUE(named(chooser, "btSpiritBox")) << "the chooser's view is in the window";
    EXPECT_FALSE(findView(*e2e::get(chooser, "window"),
                          [](const kit::Value& v) { return text(&v, "controller") == "ZorireBox"; }));
    auto box = e2e::readJson(home.path() / "box.json");
    EXPECT_EQ(text(&box, "interfaceOrientation"), "landscapeLeft");
    EXPECT_TRUE(
        findView(*e2e::get(box, "window"), [](const kit::Value& v) { return text(&v, "controller") == "ZorireBox"; }));
}
