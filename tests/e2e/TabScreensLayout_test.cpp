// The tab interface's screens as a person sees them, on the phone and the tablet: the settings
// table and the recordings list reach down to the tab bar (its height is taken off once), the
// meter's three axis gauges lie inside the window, and the places tab's first visit without a
// location or a server shows one alert at a time and says what is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "kit/core/Geometry.h"

namespace {

// Every visible view with this name.
void collectNamed(const kit::Value& node, const std::string& name, std::vector<const kit::Value*>& out) {
    if (auto* h = e2e::get(node, "hidden"); h && h->isBool() && h->asBool()) return;
    if (auto* n = e2e::get(node, "name"); n && n->isString() && n->asString() == name) out.push_back(&node);
    if (auto* subs = e2e::get(node, "subviews"); subs && subs->isArray())
        for (auto& s : subs->asArray()) collectNamed(s, name, out);
}

// The alerts on screen, each as its title and message.
std::vector<std::string> alertsShown(const kit::Value& dump) {
    std::vector<const kit::Value*> boxes;
    collectNamed(*e2e::get(dump, "window"), "alertBox", boxes);
    std::vector<std::string> out;
    for (auto* box : boxes) {
        std::vector<const kit::Value*> title, message;
        collectNamed(*box, "alertTitle", title);
        collectNamed(*box, "alertMessage", message);
        out.push_back((title.empty() ? "" : e2e::textField(title[0], "text")) + " / " +
                      (message.empty() ? "" : e2e::textField(message[0], "text")));
    }
    return out;
}

class TabScreensLayout : public ::testing::TestWithParam<std::string> {};

TEST_P(TabScreensLayout, ScreensFitTheirPlaceAndAlertsComeOneAtATime) {
    kit::test::TempDir home;
    auto dump = [&](const std::string& name) { return (home.path() / (name + ".json")).string(); };
    std::string script = "wait 1.6\ndump " + dump("meter") + "\ntap tab2\nwait 1\ntap btRecordings\nwait 1\ndump " +
                         dump("recordings") + "\ntap tab4\nwait 1\ndump " + dump("places1") +
                         "\ntap alertAction:Cancel\nwait 1\ndump " + dump("places2") +
                         "\ntap alertAction:OK\nwait 1\ndump " + dump("places3") +
                         "\ntap alertAction:OK\nwait 1\ntap tab5\nwait 1\ndump " + dump("settings") + "\n";
    auto run = e2e::runTour(home.path(), script, "--device " + GetParam());
    ASSERT_EQ(run.status, 0) << run.output;

    auto meter = e2e::readJson(dump("meter"));
    auto window = e2e::frameIn(meter, "tabBar");
    ASSERT_TRUE(window);
    const double width = window->width(), barTop = window->minY();
    for (const char* gauge : {"dbTrackerView01", "dbTrackerView02", "dbTrackerView03"}) {
        auto f = e2e::frameIn(meter, gauge);
        ASSERT_TRUE(f) << gauge;
        EXPECT_GE(f->minX(), 0) << gauge;
        EXPECT_LE(f->maxX(), width) << gauge;
    }

    for (const char* screen : {"settings", "recordings"}) {
        auto table = e2e::frameIn(e2e::readJson(dump(screen)), "tableView");
        ASSERT_TRUE(table) << screen;
        EXPECT_NEAR(table->maxY(), barTop, 0.5) << screen << ": the table ends at the tab bar";
    }

    // The first visit: the permission alert, then the location's, then the server's, each alone.
    std::vector<std::string> seen;
    for (const char* step : {"places1", "places2", "places3"}) {
        auto alerts = alertsShown(e2e::readJson(dump(step)));
        ASSERT_EQ(alerts.size(), 1u) << step << ": " << (alerts.empty() ? "none" : alerts[0] + " + " + alerts[1]);
        seen.push_back(alerts[0]);
    }
    EXPECT_EQ(seen[0].rfind("Location Permission / ", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "Info / Error fetching your location");
    EXPECT_NE(seen[2].find("No places backend is configured"), std::string::npos) << seen[2];
}

// The ghost camera's settings sheet holds all its controls on the screen.
TEST_P(TabScreensLayout, TheCameraSettingsSheetFitsTheScreen) {
    kit::test::TempDir home;
    const auto models = std::filesystem::path(UMBRA_BINARY_DIR) / "testdata" / "pose";
    auto file = (home.path() / "sheet.json").string();
    auto run = e2e::runTour(home.path(), "wait 2\ntap btSLS\nwait 1\ntap btSettings\nwait 1\ndump " + file + "\n",
                            "--device " + GetParam() + " --camera '" + (models / "scene.png").string() +
                                "' --pose-model '" + (models / "scene.onnx").string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    auto sheet = e2e::readJson(file);
    auto window = e2e::get(*e2e::get(sheet, "window"), "frame");
    ASSERT_TRUE(window);
    const double height = *window->asArray()[3].toDouble();
    for (const char* control :
         {"closeButton", "algorithmSegmentedControl", "adjacentJointOffsetRefinementStepsSlider"}) {
        auto f = e2e::frameIn(sheet, control);
        ASSERT_TRUE(f) << control;
        EXPECT_LE(f->maxY(), height) << control;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, TabScreensLayout, ::testing::Values("phone", "tablet"));

}  // namespace
