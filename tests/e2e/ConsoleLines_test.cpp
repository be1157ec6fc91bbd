// The lines the program writes about a tour or its options carry text it did not write (a file's
// name, a command's words): a line break in them is marked as the continuation of the line, and
// control bytes and bytes that are no UTF-8 reach the terminal escaped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(ConsoleLines, DescriptionsFromToursAndFilesAreMadeSafe) {
    kit::test::TempDir dir;
    const std::string d = dir.path().string();
    // A tour whose name holds a line break and a raw C1 byte, with commands that fail.
    const std::string oddName = "tour\nforged \x9b.txt";
    std::ofstream(dir.path() / oddName) << "nonsense\n";
    std::ofstream(dir.path() / "plain.txt") << "tap ghost\x1b[2J\xff\nwait 1\x9b\n";
    fs::create_directories(dir.path() / "fol\nder");
    const std::string base = "--headless --clock manual --audio null --home '" + d + "/home' --script '" + d + "/";
    struct Case {
        const char* what;
        std::string args;
        std::string says;       // in the output as written
        std::string neverSays;  // a line that would read as the program's own
    };
    const std::vector<Case> cases{
        {"a tour's name (the runner's line)", base + oddName + "'",
         "tour\n  | forged \\x9b.txt:1: unknown command 'nonsense'", "\nforged"},
        {"a command's words", base + "plain.txt'", "plain.txt:1: no visible view named 'ghost\\x1b[2J\\xff'",
         "\x1b[2J"},
        {"a number's words", base + "plain.txt'", "plain.txt:2: wait SECONDS: \"1\\x9b\" is not a number", "\x9b"},
        {"an option's file (the start's line)", base + "fol\nder'", "fol\n  | der is a folder", "\nder"},
    };
    for (const auto& c : cases) {
        auto run = e2e::runProgram(c.args);
        EXPECT_NE(run.status, 0) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_EQ(run.output.find(c.neverSays), std::string::npos) << c.what << "\n" << run.output;
    }
}

}  // namespace
