// The benchmarks' run folders (bench/RunDir.h) go with the process however it ends: here, stopped by
// SIGTERM or SIGINT part way, with a tree of files, a folder that cannot be read and a link to a
// file outside (removed, never followed).
#include "RunDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct StopCase {
    int signal;
    const char* name;
};

class RunDirStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(RunDirStopTest, RemovesTheRunFoldersAndEndsByTheSignal) {
    // The link's target, named by this process's id; it must outlive the child's cleanup.
    const fs::path outside = fs::temp_directory_path() / ("umbra-rundir-outside-" + std::to_string(getpid()));
    std::ofstream(outside) << "kept";
    // The child writes each run folder's path here once it is built, one per line.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        const fs::path dirs[] = {bench::makeRunDir("umbra-rundir-test"), bench::makeRunDir("umbra-rundir-test")};
        for (const auto& d : dirs) {
            fs::create_directories(d / "home" / "deep" / "er");
            std::ofstream(d / "home" / "deep" / "er" / "f.wav") << std::string(100000, 'x');
            std::ofstream(d / "top.json") << "{}";
            fs::create_symlink(outside, d / "home" / "link");
            fs::create_directories(d / "locked" / "inside");
            // Mode 0 leaves this folder unreadable, so the cleanup must remove a tree it cannot
            // list.
            chmod((d / "locked").c_str(), 0);
            const std::string line = d.string() + "\n";
            if (write(report[1], line.data(), line.size()) != ssize_t(line.size())) _exit(2);
        }
        close(report[1]);
        // Only the signal can end the child from here.
        for (;;) pause();
    }
    // Without closing this write end, the read below would never reach end of file.
    close(report[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(report[0]);
    // The signal is sent only after end of file, so both folders are already built.
    ASSERT_EQ(kill(child, GetParam().signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must die by the signal itself, not exit with a status.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
    std::istringstream lines(text);
    int seen = 0;
    for (std::string dir; std::getline(lines, dir); ++seen) {
        // symlink_status checks the path itself without following any link.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir))) << dir;
    }
    EXPECT_EQ(seen, 2);
    // The target still exists, so the link was removed and not followed.
    EXPECT_TRUE(fs::exists(outside));
    fs::remove(outside);
}

INSTANTIATE_TEST_SUITE_P(Signals, RunDirStopTest,
                         testing::Values(StopCase{SIGTERM, "SIGTERM"}, StopCase{SIGINT, "SIGINT"}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
