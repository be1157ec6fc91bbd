// Root run with --home on a folder of another user's, where that user's links lead to a folder of
// root's: the program reads and writes nothing of root's through them.
#include "OtherUsersHome.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "E2eSupport.h"

TEST(OtherUsersHome, RootRunningForItReadsAndWritesNothingThroughThatUsersLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make links of another user's";
    using Home = kit::test::OtherUsersHome;
    struct Row {
        const char* what;
        std::function<void(const Home&)> plant;
        const char* says;  // in the output of the run
        bool stops;        // the run stops; otherwise it goes on, having said so
    };
    const std::vector<Row> rows = {
        // The configuration cannot be read: the start stops, naming the link.
        {"the settings folder is their link to a folder of root's", [](const Home& h) { h.link("config", h.roots()); },
         "/config belongs to another user; it is not followed", true},
        // Nor can the records store: it is said, and the program goes on without it.
        {"the data folder is their link to a folder of root's", [](const Home& h) { h.link("data", h.roots()); },
         "DbData.sqlite cannot be read (the link", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Home other;
        row.plant(other);
        const auto before = other.rootsFiles();
        kit::test::TempDir scripts;
        std::ofstream(scripts.path() / "tour.txt") << "wait 2\n";
        const auto run = e2e::runProgram("--headless --clock manual --audio null --home '" + other.home().string() +
                                         "' --script '" + (scripts.path() / "tour.txt").string() + "'");
        EXPECT_EQ(run.status != 0, row.stops) << run.output;
        EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
        EXPECT_EQ(other.rootsFiles(), before) << run.output;
    }
}
