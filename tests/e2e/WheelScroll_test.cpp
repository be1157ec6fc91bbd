// The wheel in a tour, as in the window: `scroll X Y CLICKS` over the Settings list scrolls the list
// (its last row comes into reach); over the title above it nothing moves.
#include <gtest/gtest.h>

#include <string>

#include "E2eSupport.h"
#include "TestSupport.h"

namespace {

// The Settings list's scroll position and size in a dump: {offset y, content height, view height}.
struct ListState {
    double offset = -1, content = -1, height = -1;
};

ListState listState(const std::filesystem::path& dumpFile) {
    ListState s;
    auto dump = e2e::readJson(dumpFile);
    const kit::Value* table = e2e::namedInWindow(dump, "tableView");
    if (!table) return s;
    auto second = [](const kit::Value* v, size_t i) {
        if (!v || !v->isArray() || v->asArray().size() <= i) return -1.0;
        return v->asArray()[i].toDouble().value_or(-1.0);
    };
    s.offset = second(e2e::get(*table, "contentOffset"), 1);
    s.content = second(e2e::get(*table, "contentSize"), 1);
    s.height = second(e2e::get(*table, "frame"), 3);
    return s;
}

TEST(WheelScroll, ScrollOverTheSettingsListScrollsItAsTheWheelDoes) {
    kit::test::TempDir home;
    auto dir = home.path();
    auto run = e2e::runTour(dir,
                            "wait 1.6\n"
                            "tap tab5\n"
                            "wait 1\n"
                            "dump " +
                                (dir / "top.json").string() +
                                "\n"
                                "scroll 195 300 -1\n"
                                "dump " +
                                (dir / "one-click.json").string() +
                                "\n"
                                "scroll 195 300 -20\n"
                                "dump " +
                                (dir / "end.json").string() +
                                "\n"
                                // Over the title, above the list: the list stays.
                                "scroll 195 50 20\n"
                                "dump " +
                                (dir / "over-title.json").string() +
                                "\n"
                                "scroll 195 300 20\n"
                                "dump " +
                                (dir / "back.json").string() + "\n");
    ASSERT_EQ(run.status, 0) << run.output;

    ListState top = listState(dir / "top.json");
    ASSERT_GE(top.offset, 0) << "no Settings list in the dump";
    EXPECT_EQ(top.offset, 0);
    // The list is longer than the room it has: its last row needs scrolling.
    ASSERT_GT(top.content, top.height);
    EXPECT_EQ(listState(dir / "one-click.json").offset, 40);  // a click moves 40 points
    ListState end = listState(dir / "end.json");
    EXPECT_GT(end.offset, 40);
    EXPECT_GE(end.offset + end.height, end.content);  // the last row is in view
    EXPECT_EQ(listState(dir / "over-title.json").offset, end.offset);
    EXPECT_EQ(listState(dir / "back.json").offset, 0);
}

}  // namespace
