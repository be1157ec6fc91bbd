// Every screen can be left the way a user would leave it, on the phone and the tablet: the tours
// ways-out.txt and places-map-way-out.txt on the real program, checked through their dumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "TestSupport.h"

namespace {

using kit::Value;

// Every node of a dump (views and controllers) that satisfies `match`, depth first.
void collect(const Value& v, const std::function<bool(const Value&)>& match, std::vector<const Value*>& out) {
    if (v.isDictionary()) {
        if (match(v)) out.push_back(&v);
        for (const auto& [k, child] : v.asDictionary()) collect(child, match, out);
    } else if (v.isArray()) {
        for (const auto& child : v.asArray()) collect(child, match, out);
    }
}

std::vector<const Value*> nodes(const Value& dump, const std::string& key, const std::string& value) {
    std::vector<const Value*> out;
    collect(
        dump, [&](const Value& n) { return e2e::textField(&n, key) == value; }, out);
    return out;
}

// The controllers of a dump with this class (shown or presented).
std::vector<const Value*> controllers(const Value& dump, const std::string& cls) {
    auto* root = e2e::get(dump, "controllers");
    return root ? nodes(*root, "class", cls) : std::vector<const Value*>{};
}

// The controllers of this class that are presented (the readings tab is a MainCardReading too).
std::vector<const Value*> presented(const Value& dump, const std::string& cls) {
    std::vector<const Value*> out;
    for (auto* c : controllers(dump, cls))
        if (e2e::get(*c, "presentationStyle")) out.push_back(c);
    return out;
}

bool flag(const Value* node, const std::string& key) {
    auto* v = node ? e2e::get(*node, key) : nullptr;
    return v && v->isBool() && v->asBool();
}

// A view with this name that shows: neither it nor a view around it is hidden.
const Value* shownNamed(const Value& dump, const std::string& name) {
    std::function<const Value*(const Value&)> walk = [&](const Value& n) -> const Value* {
        if (flag(&n, "hidden")) return nullptr;
        if (e2e::textField(&n, "name") == name) return &n;
        if (auto* subs = e2e::get(n, "subviews"); subs && subs->isArray())
            for (auto& s : subs->asArray())
                if (auto* hit = walk(s)) return hit;
        return nullptr;
    };
    auto* window = e2e::get(dump, "window");
    return window ? walk(*window) : nullptr;
}

std::vector<double> frame(const Value* node) {
    std::vector<double> out;
    auto* f = node ? e2e::get(*node, "frame") : nullptr;
    if (f && f->isArray())
        for (auto& n : f->asArray()) out.push_back(n.toDouble().value_or(-1));
    return out;
}

// The navigation bar that shows this title, when it shows.
const Value* barTitled(const Value& dump, const std::string& title) {
    for (auto* bar : nodes(dump, "class", "NavigationBar"))
        if (auto* t = e2e::findNamed(*bar, "navigationTitle"); t && e2e::textField(t, "text") == title) return bar;
    return nullptr;
}

struct Device {
    const char* name;
    double width;
};

class WaysOut : public kit::test::KitTest, public ::testing::WithParamInterface<Device> {
protected:
    // Runs a tour of tours/ on this device, with `environment` set for it; its dumps land in shots().
    e2e::Run tour(const std::string& file, const std::string& environment = "") {
        auto script = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / file;
        std::filesystem::create_directories(shots());
        return e2e::runProgram("--headless --clock manual --audio null --device " + std::string(GetParam().name) +
                                   " --home '" + home().string() + "' --shots '" + shots().string() + "' --script '" +
                                   script.string() + "'",
                               environment);
    }
    std::filesystem::path shots() { return home() / "shots"; }
    Value dump(const std::string& name) { return e2e::readJson(shots() / name); }
};

TEST_P(WaysOut, EachFlowEndsWhereTheUserExpects) {
    auto run = tour("ways-out.txt");
    // A failed command (a tap on no visible view, `tab 0` without a tab interface) fails the tour.
    ASSERT_EQ(run.status, 0) << run.output;
    const double width = GetParam().width;

    // The readings tab has no Close; its close action keeps the tab interface.
    EXPECT_EQ(shownNamed(dump("ways-01-readings-tab.json"), "closeButton"), nullptr);
    auto afterClose = dump("ways-02-after-tab-close.json");
    auto tabs = controllers(afterClose, "TabBarController");
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(e2e::get(*tabs[0], "selectedIndex")->toInteger(), 0);
    EXPECT_TRUE(shownNamed(afterClose, "tab3"));

    // The pop-up and the tarot entry, from the device's own interface file: centred; the circle
    // with its card mark in front of the pop-up.
    auto popUp = dump("ways-03-popup.json");
    ASSERT_EQ(presented(popUp, "AlertViewMore").size(), 1u);
    auto card = frame(shownNamed(popUp, "popUPView"));
    ASSERT_EQ(card.size(), 4u);
    EXPECT_DOUBLE_EQ(card[0] + card[2] / 2, width / 2);
    if (width > 500) {
        EXPECT_EQ(card[2], 500);
    }
    auto circle = frame(shownNamed(popUp, "circlerView"));
    ASSERT_EQ(circle.size(), 4u);
    EXPECT_DOUBLE_EQ(circle[0] + circle[2] / 2, width / 2);
    EXPECT_TRUE(shownNamed(popUp, "circlerImage"));
    auto* popUpRoot = nodes(popUp, "controller", "AlertViewMore").at(0);
    const auto& order = e2e::get(*popUpRoot, "subviews")->asArray();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(e2e::textField(&order.back(), "name"), "circlerView");

    auto entry = dump("ways-04-entry.json");
    ASSERT_EQ(presented(entry, "MainCardReading").size(), 1u);
    EXPECT_TRUE(shownNamed(entry, "closeButton"));
    auto ask = frame(shownNamed(entry, "btnAskQuestion"));
    ASSERT_EQ(ask.size(), 4u);
    EXPECT_DOUBLE_EQ(ask[0] + ask[2] / 2, width / 2);

    // Close on the entry takes the pop-up away as well: the talker shows again.
    auto talker = dump("ways-05-talker.json");
    EXPECT_TRUE(presented(talker, "AlertViewMore").empty());
    EXPECT_TRUE(presented(talker, "MainCardReading").empty());
    EXPECT_EQ(shownNamed(talker, "popUPView"), nullptr);
    EXPECT_TRUE(flag(controllers(talker, "ViewVeilvoxiPad").at(0), "visible"));

    // The voice chooser's Close lies below the sheet's bar and closes it.
    auto voices = dump("ways-06-voices.json");
    ASSERT_EQ(controllers(voices, "SwitchVC").size(), 1u);
    auto* voicesBar = barTitled(voices, "Voices");
    ASSERT_TRUE(voicesBar);
    auto back = frame(shownNamed(voices, "btBack"));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_GE(back[1], frame(voicesBar)[3]);
    EXPECT_TRUE(controllers(dump("ways-07-voices-closed.json"), "SwitchVC").empty());

    // "Early Hunters" shows its Close item in the bar, which closes it.
    auto hunters = dump("ways-08-early-hunters.json");
    auto* closeItem = shownNamed(hunters, "btClose");
    ASSERT_TRUE(closeItem);
    EXPECT_EQ(e2e::textField(closeItem, "title"), "Close");
    auto settings = dump("ways-09-settings.json");
    EXPECT_TRUE(controllers(settings, "ContentElectroVC").empty());
    EXPECT_TRUE(flag(controllers(settings, "SettingsViewController").at(0), "visible"));

    // "Get Locations" has its bar, its title and the back item, which leads back to Settings.
    auto places = dump("ways-10-get-locations.json");
    ASSERT_TRUE(barTitled(places, "Get Locations"));
    auto* backItem = shownNamed(places, "back32");
    ASSERT_TRUE(backItem);
    EXPECT_EQ(e2e::textField(backItem, "image"), "back32");
    auto again = dump("ways-11-settings-again.json");
    EXPECT_TRUE(controllers(again, "PlacesViewController").empty());
    EXPECT_TRUE(flag(controllers(again, "SettingsViewController").at(0), "visible"));
}

TEST_P(WaysOut, TheMapPushedFromGetLocationsIsLeftByAControlAndByAnEdgeSwipe) {
    // Standing in Salem with the location allowed and no places server: the map opens with one
    // alert, that no places backend is configured.
    auto run = tour("places-map-way-out.txt",
                    "UMBRASCOPE_LOCATION_LATITUDE=42.5195 UMBRASCOPE_LOCATION_LONGITUDE=-70.8967 "
                    "UMBRASCOPE_LOCATION_AUTHORIZATION=whenInUse");
    ASSERT_EQ(run.status, 0) << run.output;

    // Pushed: no bar, but a way back on screen.
    auto pushed = dump("map-01-pushed.json");
    ASSERT_EQ(controllers(pushed, "MapHostingController").size(), 1u);
    EXPECT_EQ(barTitled(pushed, "Get Locations"), nullptr);
    EXPECT_TRUE(shownNamed(pushed, "navigationFloatingBack"));

    // Left by that control, then by a swipe from the left edge: "Get Locations" with its bar and
    // back item each time.
    for (const char* name : {"map-02-back.json", "map-03-swiped-back.json"}) {
        auto back = dump(name);
        EXPECT_TRUE(controllers(back, "MapHostingController").empty()) << name;
        EXPECT_TRUE(flag(controllers(back, "PlacesViewController").at(0), "visible")) << name;
        EXPECT_TRUE(barTitled(back, "Get Locations")) << name;
        EXPECT_TRUE(shownNamed(back, "back32")) << name;
        EXPECT_EQ(shownNamed(back, "navigationFloatingBack"), nullptr) << name;
    }
    EXPECT_TRUE(controllers(dump("map-04-settings.json"), "PlacesViewController").empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, WaysOut, ::testing::Values(Device{"phone", 390}, Device{"tablet", 810}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
