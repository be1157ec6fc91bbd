// The meter tour on the real program with a replayed field: the values of the recording on the
// four gauges and in the number, a reading saved with a place, the saved readings list, and the
// reading deleted again with a swipe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "kit/gfx/Image.h"

namespace {

// The first visible view of the dump's window tree with the name.
// Whether a visible label of the tree shows the text.
bool showsText(const kit::Value& node, const std::string& text) {
    if (auto* h = e2e::get(node, "hidden"); h && h->isBool() && h->asBool()) return false;
    if (auto* t = e2e::get(node, "text"); t && t->isString() && t->asString() == text) return true;
    if (auto* subs = e2e::get(node, "subviews"); subs && subs->isArray())
        for (auto& s : subs->asArray())
            if (showsText(s, text)) return true;
    return false;
}

double number(const kit::Value* node, const std::string& key) {
    auto* v = node ? e2e::get(*node, key) : nullptr;
    return v ? v->toDouble().value_or(NAN) : NAN;
}

std::string text(const kit::Value* node, const std::string& key) {
    return e2e::textField(node, key);
}

TEST(MeterTour, ShowsTheReplayedFieldSavesAReadingAndDeletesIt) {
    kit::test::TempDir home, shots;
    auto csv = home.path() / "field.csv";
    std::ofstream(csv) << "seconds,x,y,z\n# a steady field\n0.0,30,-20,-35\n0.5,30,-20,-35\n1.0,30,-20,-35\n";
    auto tour = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "meter.txt";
    std::string cmd = std::string(UMBRASCOPE_BIN) + " --headless --clock manual --audio null --home '" +
                      home.path().string() + "' --shots '" + shots.path().string() +
                      "' --magnetometer 'replay:" + csv.string() + "' --script '" + tour.string() + "' > '" +
                      (home.path() / "out.txt").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream log(home.path() / "out.txt");
    std::string output((std::istreambuf_iterator<char>(log)), {});
    ASSERT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("Magnetometer: replay of " + csv.string()), std::string::npos) << output;

    // The meter: (30, -20, -35) µT reads 0.877, with the axes 523, 349 and 610 thousandths.
    auto meter = e2e::readJson(shots.path() / "meter-01-meter.json");
    auto* window = e2e::get(meter, "window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(text(e2e::findNamed(*window, "lblValueMain"), "text"), "0.877");
    EXPECT_EQ(number(e2e::findNamed(*window, "dbTrackerView"), "value"), 877);
    EXPECT_EQ(text(e2e::findNamed(*window, "dbTrackerView"), "placeholder"), "Too High");
    EXPECT_EQ(number(e2e::findNamed(*window, "dbTrackerView01"), "value"), 523);
    EXPECT_EQ(number(e2e::findNamed(*window, "dbTrackerView02"), "value"), 349);
    EXPECT_EQ(number(e2e::findNamed(*window, "dbTrackerView03"), "value"), 610);
    EXPECT_TRUE(showsText(*window, "0.877 \u00b5T"));

    // Saved with its place and confirmed; then listed; then gone after the swipe.
    EXPECT_NE(output.find("textfield is: Attic"), std::string::npos);
    auto saved = e2e::readJson(shots.path() / "meter-02-saved.json");
    EXPECT_TRUE(showsText(*e2e::get(saved, "window"), "Well done!"));
    auto list = e2e::readJson(shots.path() / "meter-03-list.json");
    EXPECT_TRUE(showsText(*e2e::get(list, "window"), "Place: Attic"));
    EXPECT_TRUE(showsText(*e2e::get(list, "window"), "Max: 0.877\u00b5T"));
    auto deleted = e2e::readJson(shots.path() / "meter-04-deleted.json");
    EXPECT_FALSE(showsText(*e2e::get(deleted, "window"), "Place: Attic"));

    // The picture of the meter: the dial's fill in the theme's colour left of straight up, none in
    // the open bottom of the dial.
    auto px = kit::Image::load(shots.path() / "meter-01-meter.png");
    ASSERT_TRUE(px) << px.error().description;
    ASSERT_EQ((*px)->pixelWidth(), 390 * 3);
    auto rgb = [&](double x, double y) {
        const kit::Color c = (*px)->pixel(int(x * 3), int(y * 3));
        return std::array<int, 3>{int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                                  int(std::lround(c.b * 255))};
    };
    // Main gauge: frame (45, 100, 300, 300), track radius 102 around (195, 250).
    int lit = 0;
    for (double a = -2.4; a <= -1.7; a += 0.02) {
        auto c = rgb(195 + 102 * std::cos(a), 250 + 102 * std::sin(a));
        if (c[0] > 180 && c[1] > 200 && c[2] < 160) ++lit;  // #d8f474
    }
    EXPECT_GT(lit, 5);
    auto bottom = rgb(195, 250 + 110);
    EXPECT_LT(bottom[1], 120);
    for (const char* name : {"meter-02-saved.png", "meter-03-list.png", "meter-04-deleted.png"})
        EXPECT_TRUE(std::filesystem::exists(shots.path() / name)) << name;
}

}  // namespace

namespace {

// The "Save Values" alert's field takes the keyboard as the alert opens: a place typed without a
// click on the field is saved with the reading.
TEST(MeterTour, ThePlaceIsTypedWithoutClickingTheField) {
    kit::test::TempDir home;
    auto run = e2e::runTour(home.path(),
                            "wait 2\ntap btSaveReading\nwait 0.5\ntype Attic\ntap alertAction:Save Reading\nwait 1\n",
                            "--magnetometer sim");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("textfield is: Attic"), std::string::npos) << run.output;
}

// The camera button: denied access shows the alert; a configured camera opens the camera screen.
TEST(MeterTour, CameraButtonAsksForAccessOrOpensTheCamera) {
    kit::test::TempDir home;
    // Denied whatever cameras this machine has.
    std::filesystem::create_directories(home.path() / "config");
    std::ofstream(home.path() / "config" / "config.json") << R"({"cameraAuthorization": "denied"})";
    auto script = "wait 2\ntap btSLS\nwait 1\ndump " + (home.path() / "denied.json").string() +
                  "\ntap alertAction:Cancel\nwait 1\n";
    auto run = e2e::runTour(home.path(), script, "--magnetometer sim");
    ASSERT_EQ(run.status, 0) << run.output;
    auto denied = e2e::readJson(home.path() / "denied.json").toJson();
    EXPECT_NE(denied.find("Access to the camera"), std::string::npos);

    // No camera at all (none configured, none under /dev): the alert says so.
    if (!std::filesystem::exists("/dev/video0")) {
        kit::test::TempDir home3;
        auto script3 = "wait 2\ntap btSLS\nwait 1\ndump " + (home3.path() / "none.json").string() +
                       "\ntap alertAction:Cancel\nwait 1\n";
        run = e2e::runTour(home3.path(), script3, "--magnetometer sim");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(e2e::readJson(home3.path() / "none.json").toJson().find("There is no camera"), std::string::npos);
    }

    kit::test::TempDir home2;
    auto script2 = "wait 2\ntap btSLS\nwait 1\ndump " + (home2.path() / "open.json").string() +
                   "\ntap btBack\nwait 1\ndump " + (home2.path() / "closed.json").string() + "\n";
    run = e2e::runTour(home2.path(), script2, "--magnetometer sim --camera /dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(e2e::readJson(home2.path() / "open.json").toJson().find("GhostCamera"), std::string::npos);
    // /dev/null is a device but no camera: the reason shows over the picture.
    EXPECT_NE(e2e::readJson(home2.path() / "open.json")
                  .toJson()
                  .find("Failed to setup camera. The camera source /dev/null cannot be opened as a video device."),
              std::string::npos);
    EXPECT_EQ(e2e::readJson(home2.path() / "closed.json").toJson().find("GhostCamera"), std::string::npos);
}

}  // namespace
