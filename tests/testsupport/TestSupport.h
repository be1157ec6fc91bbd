#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Clock.h"

namespace kit::test {

// Base fixture: a fresh manual clock on the main run loop, a temporary home folder, a captured
// console, fatal stops thrown as kit::FatalError, a seeded random source and a phone profile.
// Every process-wide object that registered a reset (kit::resetProcessState: the application,
// the audio system and session, app-wide lists...) and the configuration start fresh and are put
// back afterwards: fixtures need not reset them by hand.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Moves the manual clock forward, running due timers and dispatches in order.
    void advance(double seconds);
    // Runs what is due now.
    void runDue();
    bool consoleHas(const std::string& line) const;
    std::filesystem::path home() const { return m_home; }

    std::shared_ptr<ManualClock> clock;

private:
    std::filesystem::path m_home;
};

// A fresh temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A kept file a reader meets in a bad state: how to make it at a path, what the reader's console
// line says of it, and whether the reader sets it aside (a corrupt file) or leaves it as it is.
struct BadStoredFile {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* says;
    bool setAside;
};
// The files that cannot be read at all: a FIFO, a folder and, unless run as root (who reads
// anything), a file holding `content` without permissions; as root, a link of another user's to
// a file of root's holding `content`.
std::vector<BadStoredFile> unreadableStoredFiles(const std::string& content);

// What is at a path, to compare before and after a set-aside or a run: a regular file's bytes (a
// large sparse one: its size and whether it still holds only holes), a link's text, the kind of
// anything else ("FIFO", "missing"), and a folder's contents.
std::string shapeOf(const std::filesystem::path& p);
// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace kit::test

namespace kit::test {

// A child process of the test, waited for no longer than a test can afford: whether it ended
// within `seconds` (its raw wait status in `*status`). It wakes as the child ends.
bool waitForChild(pid_t pid, double seconds, int* status = nullptr);
// The stacks of every thread of a process that does not end (from gdb, when it is installed),
// for a test's failure message.
std::string stacksOf(pid_t pid);
// Ends a child of the test: `signal`, then at most `seconds` for it to end; one that does not is
// reported (its stacks in `*report`), killed and reaped, and false returned.
bool endChild(pid_t pid, int signal, double seconds, std::string* report = nullptr);

}  // namespace kit::test
