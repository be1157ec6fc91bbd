// Root run with --home on a folder of another user's, where that user's links lead to a folder of
// root's: the start says the home is not used, and the program goes on reading and writing
// nothing there, nor anything of root's through those links.
#include "OtherUsersHome.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "E2eSupport.h"

TEST(OtherUsersHome, RootRunningForItUsesNothingInItAndNothingOfRootsThroughItsLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make links of another user's";
    using Home = kit::test::OtherUsersHome;
    struct Row {
        const char* what;
        std::function<void(const Home&)> plant;
    };
    const std::vector<Row> rows = {
        {"the settings folder is their link to a folder of root's", [](const Home& h) { h.link("config", h.roots()); }},
        {"the data folder is their link to a folder of root's", [](const Home& h) { h.link("data", h.roots()); }},
        {"the documents are their link to a folder of root's",
         [](const Home& h) { h.link("data/Documents", h.roots()); }},
        {"nothing of theirs in it yet", [](const Home&) {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Home other;
        row.plant(other);
        const auto before = other.rootsFiles();
        const auto homeBefore = other.homeFiles();
        kit::test::TempDir scripts;
        // (The first screen opens the records store.)
        std::ofstream(scripts.path() / "tour.txt") << "wait 2\n";
        const auto run = e2e::runProgram("--headless --clock manual --audio null --home '" + other.home().string() +
                                         "' --script '" + (scripts.path() / "tour.txt").string() + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("Nothing is read from or saved in the home: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(other.home().string() + " is a folder another user can change (it belongs to "),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(other.rootsFiles(), before) << run.output;
        EXPECT_EQ(other.homeFiles(), homeBefore) << run.output;
    }
}
