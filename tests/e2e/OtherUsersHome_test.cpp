// Root run with --home on a folder of another user's, where that user's links lead to folders of
// root's: the program reads and writes nothing of root's through them.
#include "OtherUsersHome.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "E2eSupport.h"

TEST(OtherUsersHome, RootRunningForItReadsAndWritesNothingThroughThatUsersLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make links of another user's";
    kit::test::OtherUsersHome other;
    other.link("config", other.roots());
    other.link("data/notifications.json", other.roots() / "notifications.json");
    const auto before = other.rootsFiles();
    kit::test::TempDir scripts;
    std::ofstream(scripts.path() / "tour.txt") << "wait 2\n";
    auto run = e2e::runProgram("--headless --clock manual --audio null --home '" + other.home().string() +
                               "' --script '" + (scripts.path() / "tour.txt").string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("belongs to another user"), std::string::npos) << run.output;
    EXPECT_EQ(other.rootsFiles(), before) << run.output;
}
