#include "kit/core/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (and was reaped): what a killed run leaves in a name.
long endedProcess() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The counter in a name ".<base>.<pid>-<n><suffix>".
unsigned counterOf(const fs::path& p, const std::string& suffix) {
    std::string name = p.filename().string();
    name.resize(name.size() - suffix.size());
    return static_cast<unsigned>(std::stoul(name.substr(name.rfind('-') + 1)));
}

class FilesTest : public kit::test::KitTest {};

TEST_F(FilesTest, TemporaryFilesAreMadeExclusivelyNeverThroughAPlantedName) {
    const std::string pid = std::to_string(::getpid());
    auto first = kit::createTemporaryFile(home(), "take.m4a", ".partial");
    ASSERT_TRUE(first);
    ::close(first->fd);
    EXPECT_EQ(first->path.filename().string().rfind(".take.m4a." + pid + "-", 0), 0u) << first->path;
    struct stat st {};
    ASSERT_EQ(::lstat(first->path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Links (one dangling) and a file planted at the next names: each is passed over untouched.
    const unsigned n = counterOf(first->path, ".partial");
    std::ofstream(home() / "victim") << "keep me";
    auto at = [&](unsigned k) { return home() / (".take.m4a." + pid + "-" + std::to_string(k) + ".partial"); };
    fs::create_symlink(home() / "victim", at(n + 1));
    fs::create_symlink(home() / "nowhere", at(n + 2));
    std::ofstream(at(n + 3)) << "someone else's";
    auto next = kit::createTemporaryFile(home(), "take.m4a", ".partial");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->path, at(n + 4));
    ASSERT_EQ(::write(next->fd, "new", 3), 3);
    ::close(next->fd);
    EXPECT_EQ(readText(home() / "victim"), "keep me");
    EXPECT_FALSE(fs::exists(home() / "nowhere"));
    EXPECT_EQ(readText(at(n + 3)), "someone else's");
    EXPECT_EQ(readText(next->path), "new");

    auto nowhere = kit::createTemporaryFile(home() / "missing", "x", ".tmp");
    ASSERT_FALSE(nowhere);
    EXPECT_NE(nowhere.error().description.find("No such file or directory"), std::string::npos);
}

TEST_F(FilesTest, OnlyTheTemporaryFilesOfEndedRunsAreRemoved) {
    const std::string ended = std::to_string(endedProcess());
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    std::ofstream(home() / "target") << "kept";
    struct Case {
        std::string name;
        enum Kind { File, Link, Folder } kind;
        bool removed;
    };
    const std::vector<Case> cases{
        {".01.01.2025 10:00:00." + ended + "-3.m4a", Case::File, true},
        {".text.wav." + ended + "-0.partial", Case::File, false},  // another suffix
        {".rec." + self + "-1.m4a", Case::File, false},            // this run's own
        {".rec." + parent + "-1.m4a", Case::File, false},          // a running process
        {".link." + ended + "-2.m4a", Case::Link, false},
        {".dir." + ended + "-2.m4a", Case::Folder, false},
        {"rec." + ended + "-2.m4a", Case::File, false},  // not hidden: a user's recording
        {".rec.12ab-2.m4a", Case::File, false},
        {".rec." + ended + "-.m4a", Case::File, false},
        {"." + ended + "-2.m4a", Case::File, false},
        {"01.01.2025 10:00:00.m4a", Case::File, false},
    };
    for (const auto& c : cases) {
        const auto p = home() / c.name;
        if (c.kind == Case::File) std::ofstream(p) << "x";
        if (c.kind == Case::Link) fs::create_symlink(home() / "target", p);
        if (c.kind == Case::Folder) fs::create_directory(p);
    }
    auto removed = kit::removeStaleTemporaryFiles(home(), ".m4a");
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(fs::symlink_status(home() / c.name)), !c.removed) << c.name;
        EXPECT_EQ(std::count(removed.begin(), removed.end(), home() / c.name), c.removed ? 1 : 0) << c.name;
    }
    EXPECT_EQ(readText(home() / "target"), "kept");
    EXPECT_TRUE(kit::removeStaleTemporaryFiles(home() / "missing", ".m4a").empty());
}

// A run killed while saving the settings leaves its temporary file; the next start removes it
// (and those of earlier versions, made by mkstemp), says so, and keeps everything else.
TEST_F(FilesTest, SettingsTemporariesOfAKilledRunGoAtTheNextStart) {
    const std::string ended = std::to_string(endedProcess());
    auto file = home() / "defaults.json";
    std::ofstream(file) << R"({"savedCountry": "GE"})";
    struct Case {
        std::string name;
        unsigned mode;
        bool removed;
    };
    const std::vector<Case> cases{
        {".defaults.json." + ended + "-4.tmp", 0600, true},
        {"defaults.json.aB3xZ9", 0600, true},
        {"defaults.json.backup", 0644, false},  // a copy the user made
        {"defaults.json.corrupt", 0600, false},
        {"defaults.json.corrupt.1", 0600, false},
        {"defaults.json.aB3xZ", 0600, false},
    };
    for (const auto& c : cases) {
        std::ofstream(home() / c.name) << "{";
        fs::permissions(home() / c.name, static_cast<fs::perms>(c.mode));
    }
    kit::Console::shared().clear();
    kit::UserDefaults d;
    d.open(file);
    EXPECT_EQ(d.string("savedCountry"), "GE");
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(home() / c.name), !c.removed) << c.name;
        EXPECT_EQ(consoleHas("UserDefaults: removed " + (home() / c.name).string() +
                             ", left by a run that was stopped while saving"),
                  c.removed)
            << c.name;
    }
}

// Numbers the settings file cannot hold, or that do not fit what is asked for, are kept in range
// and said so; nothing stored is lost.
TEST_F(FilesTest, StoredNumbersStayInRange) {
    auto file = home() / "defaults.json";
    std::ofstream(file) << R"({"2": 18446744073709551615, "low": -1e300, "text": "18446744073709551615",)"
                        << R"( "ok": 9223372036854775807, "f": 1e308})";
    kit::UserDefaults d;
    d.open(file);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(d.integer("2"), kMax);
    EXPECT_TRUE(
        consoleHas("UserDefaults: the number under \"2\" (1.8446744073709552e+19) is out of an integer's "
                   "range; 9223372036854775807 is used"));
    EXPECT_EQ(d.integer("low"), kMin);
    EXPECT_EQ(d.integer("text"), kMax);
    kit::Console::shared().clear();
    EXPECT_EQ(d.integer("ok"), kMax);
    EXPECT_TRUE(kit::Console::shared().lines().empty());
    EXPECT_DOUBLE_EQ(d.doubleValue("f"), 1e308);

    // Infinities and NaN have no form in the file: refused, the key keeps its value.
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        kit::Console::shared().clear();
        d.setDouble("f", bad);
        EXPECT_EQ(kit::Console::shared().lines().size(), 1u);
        EXPECT_DOUBLE_EQ(d.doubleValue("f"), 1e308);
    }
    EXPECT_TRUE(consoleHas("UserDefaults: \"f\" cannot store nan; it keeps its value"));
    d.setInteger("other", 1);  // a save
    kit::UserDefaults again;
    again.open(file);
    EXPECT_DOUBLE_EQ(again.doubleValue("f"), 1e308);
    EXPECT_EQ(again.integer("2"), kMax);
}

}  // namespace
