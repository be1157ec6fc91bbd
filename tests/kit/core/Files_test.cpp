#include "kit/core/Files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OtherUsersHome.h"
#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/core/StoredFile.h"
#include "kit/core/UserDefaults.h"

namespace {

using kit::test::namesIn;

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

// Removed: the temporary files of ended runs, named for the file asked about (the settings file's
// own), or for any file (the documents, where they are named after what they hold).
TEST_F(FilesTest, OnlyTheTemporaryFilesOfEndedRunsAreRemoved) {
    const std::string ended = std::to_string(endedProcess());
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    std::ofstream(home() / "target") << "kept";
    struct Case {
        std::string name;
        enum Kind { File, Link, Folder } kind;
        bool removedForTheFile, removedForAny;
        bool held = false;  // an open descriptor holds its lock: a live run, whatever its pid means here
    };
    const std::string base = "01.01.2025 10:00:00";
    const std::vector<Case> cases{
        {"." + base + "." + ended + "-3.m4a", Case::File, true, true},
        {".text.wav." + ended + "-0.m4a", Case::File, false, true},             // another file's
        {"." + base + ".x." + ended + "-1.m4a", Case::File, false, true},       // another file's
        {"." + base + "." + ended + "-0.partial", Case::File, false, false},    // another suffix
        {"." + base + "." + self + "-1.m4a", Case::File, false, false},         // this run's own
        {"." + base + "." + parent + "-1.m4a", Case::File, false, false},       // a running process
        {"." + base + "." + ended + "-7.m4a", Case::File, false, false, true},  // a run of another namespace
        {".text.wav." + ended + "-8.m4a", Case::File, false, false, true},      // the same, another file's
        {".link." + ended + "-2.m4a", Case::Link, false, false},
        {"." + base + "." + ended + "-5.m4a", Case::Link, false, false},
        {"." + base + "." + ended + "-6.m4a", Case::Folder, false, false},
        {base + "." + ended + "-2.m4a", Case::File, false, false},  // not hidden: a user's recording
        {"." + base + ".12ab-2.m4a", Case::File, false, false},
        {"." + base + "." + ended + "-.m4a", Case::File, false, false},
        {"." + base + "." + ended + "-2-3.m4a", Case::File, false, false},
        {"." + ended + "-2.m4a", Case::File, false, false},
        {".." + ended + "-2.m4a", Case::File, false, false},
        {base + ".m4a", Case::File, false, false},
    };
    std::vector<int> holders;
    for (const auto& c : cases) {
        const auto p = home() / c.name;
        if (c.kind == Case::File) std::ofstream(p) << "x";
        if (c.kind == Case::Link) fs::create_symlink(home() / "target", p);
        if (c.kind == Case::Folder) fs::create_directory(p);
        if (c.held) {
            holders.push_back(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(holders.back(), LOCK_EX | LOCK_NB), 0);
        }
    }
    for (bool anyBase : {false, true}) {
        auto removed = kit::removeStaleTemporaryFiles(home(), anyBase ? "" : base, ".m4a");
        for (const auto& c : cases) {
            const bool gone = anyBase ? c.removedForAny : c.removedForTheFile;
            const bool goneNow = anyBase ? c.removedForAny && !c.removedForTheFile : c.removedForTheFile;
            EXPECT_EQ(fs::exists(fs::symlink_status(home() / c.name)), !gone) << c.name;
            EXPECT_EQ(std::count(removed.begin(), removed.end(), home() / c.name), goneNow ? 1 : 0) << c.name;
        }
    }
    EXPECT_EQ(readText(home() / "target"), "kept");
    EXPECT_TRUE(kit::removeStaleTemporaryFiles(home() / "missing", base, ".m4a").empty());
    // Once the runs holding them end, their files are leftovers like any other.
    for (int fd : holders) ::close(fd);
    kit::removeStaleTemporaryFiles(home(), "", ".m4a");
    for (const auto& c : cases)
        if (c.held) {
            EXPECT_FALSE(fs::exists(home() / c.name)) << c.name;
        }
}

// A file createTemporaryFile made stays locked while its descriptor is open: a run of another
// process namespace (its pid means nothing here: the name is given an ended process's) leaves it.
TEST_F(FilesTest, TemporaryFilesAreLockedWhileTheirWriterHoldsThem) {
    const std::string ended = std::to_string(endedProcess());
    for (const std::string base : {"take.m4a", "01.01.2025 10:00:00"}) {
        SCOPED_TRACE(base);
        auto made = kit::createTemporaryFile(home(), base, ".partial");
        ASSERT_TRUE(made);
        const auto elsewhere = home() / ("." + base + "." + ended + "-0.partial");
        fs::rename(made->path, elsewhere);
        EXPECT_TRUE(kit::removeStaleTemporaryFiles(home(), base, ".partial").empty());
        EXPECT_TRUE(kit::removeStaleTemporaryFiles(home(), "", ".partial").empty());
        EXPECT_TRUE(fs::exists(elsewhere));
        ::close(made->fd);
        EXPECT_EQ(kit::removeStaleTemporaryFiles(home(), base, ".partial"), std::vector<fs::path>{elsewhere});
    }
}

// Whether files without a name (O_TMPFILE) can be made in `folder`.
bool hasUnnamedFiles(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Runs `save` in a child process that the system kills half way through its write (the file size
// limit is reached): a run killed while saving.
void killedWhileSaving(const std::function<void()>& save) {
    pid_t child = ::fork();
    if (child == 0) {
        struct rlimit size {
            4096, 4096
        };
        struct rlimit core {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &core);
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::signal(SIGXFSZ, SIG_DFL);
        save();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
}

// A run killed while saving the settings leaves nothing; where the file system has no unnamed
// files, it leaves its own temporary file, which the next start removes (once that run is gone)
// and says so. The settings file is whole, and no other file is ever touched: a copy of the
// settings the user made, of any name and mode, survives any number of starts.
TEST_F(FilesTest, SettingsSavesKilledHalfWayLeaveNothingOfTheirsAndTouchNothingElse) {
    const std::string ended = std::to_string(endedProcess());
    const auto file = home() / "defaults.json";
    std::ofstream(file) << R"({"savedCountry": "GE"})";
    const std::vector<std::pair<std::string, unsigned>> users{
        {"defaults.json.backup", 0600},
        {"defaults.json.mine01", 0600},
        {"defaults.json.old123", 0600},
        {"defaults.json.aB3xZ9", 0600},  // mkstemp's form, as older versions named their temporaries
        {"defaults.json.corrupt", 0600},
        {"defaults.json.corrupt.1", 0644},
        {".defaults.json.tmp", 0600},
        {".defaults.json." + ended + ".tmp", 0600},
        {".notifications.json." + ended + "-1.tmp", 0600},  // not the settings file's
        {".defaults.json." + ended + "-x.tmp", 0600},
    };
    for (const auto& [name, mode] : users) {
        std::ofstream(home() / name) << "{";
        fs::permissions(home() / name, static_cast<fs::perms>(mode));
    }
    const std::string big = R"({"savedCountry": ")" + std::string(64 << 10, 'x') + R"("})";
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary files" : "named temporary files");
        if (unnamed && !hasUnnamedFiles(home())) continue;
        kit::setUnnamedTemporariesDisabled(!unnamed);
        const auto before = namesIn(home());
        killedWhileSaving([&] { (void)kit::writeFileAtomically(file, big); });
        kit::setUnnamedTemporariesDisabled(false);
        const auto after = namesIn(home());
        EXPECT_EQ(after.size(), before.size() + (unnamed ? 0 : 1));
        for (int start = 0; start < 3; ++start) {
            kit::Console::shared().clear();
            kit::UserDefaults d;
            d.open(file);
            EXPECT_EQ(d.string("savedCountry"), "GE");
            EXPECT_EQ(namesIn(home()), before);
            EXPECT_EQ(kit::Console::shared().lines().size(), !unnamed && start == 0 ? 1u : 0u);
            d.setString("other", "saved");
        }
    }
    for (const auto& [name, mode] : users) {
        EXPECT_EQ(readText(home() / name), "{") << name;
        EXPECT_EQ(static_cast<unsigned>(fs::status(home() / name).permissions()), mode) << name;
    }
}

// The settings, notifications and permission files are written through the same steps: a
// failed write leaves the old file whole and no temporary file, named or not.
TEST_F(FilesTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const auto folder = home() / "data";
    fs::create_directories(folder);
    const auto file = folder / "notifications.json";
    std::ofstream(file) << "old";
    const std::string big(64 << 10, 'x');
    for (bool unnamed : {true, false}) {
        kit::setUnnamedTemporariesDisabled(!unnamed);
        struct rlimit was {};
        ::getrlimit(RLIMIT_FSIZE, &was);
        struct rlimit size {
            4096, was.rlim_max
        };
        auto previous = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &size);
        auto st = kit::writeFileAtomically(file, big);
        ::setrlimit(RLIMIT_FSIZE, &was);
        ::signal(SIGXFSZ, previous);
        kit::setUnnamedTemporariesDisabled(false);
        ASSERT_FALSE(st);
        EXPECT_NE(st.error().description.find(file.string() + " cannot be written (File too large)"), std::string::npos)
            << st.error().description;
        EXPECT_EQ(readText(file), "old");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"notifications.json"});
    }
    ASSERT_TRUE(kit::writeFileAtomically(file, big));
    EXPECT_EQ(readText(file), big);
}

// What a save replaces keeps its place, its mode and its owner; a new file is 0600. A settings
// file that is a link (kept in a folder of dotfiles) is written through to its target, in the
// target's folder, and stays a link; links that lead nowhere a file can be, and links another user
// planted, are refused with nothing changed. The settings, notifications, permissions and tile
// files are all saved through writeFileAtomically; UserDefaults is walked through the link too.
TEST_F(FilesTest, SavesGoThroughLinksAndKeepTheModeOfWhatTheyReplace) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<void(const fs::path& config, const fs::path& dotfiles)> make;
        const char* written;  // the file that must hold the new text, under home(); null: refused
        unsigned mode;        // its mode after the save
        const char* refusal;  // in the error when refused
        bool needsRoot = false;
    };
    const auto file = [](const fs::path& folder, const char* name, const char* text, unsigned mode) {
        std::ofstream(folder / name) << text;
        fs::permissions(folder / name, static_cast<fs::perms>(mode));
    };
    const std::vector<Case> cases = {
        {"a new file", [](const fs::path&, const fs::path&) {}, "config/defaults.json", 0600, nullptr},
        {"a file of mode 0640", [&](const fs::path& c, const fs::path&) { file(c, "defaults.json", "{}", 0640); },
         "config/defaults.json", 0640, nullptr},
        {"a relative link into dotfiles",
         [&](const fs::path& c, const fs::path& d) {
             file(d, "defaults.json", "{}", 0644);
             fs::create_symlink("../dotfiles/defaults.json", c / "defaults.json");
         },
         "dotfiles/defaults.json", 0644, nullptr},
        {"two links, absolute",
         [&](const fs::path& c, const fs::path& d) {
             file(d, "real.json", "{}", 0664);
             fs::create_symlink(d / "real.json", d / "defaults.json");
             fs::create_symlink(d / "defaults.json", c / "defaults.json");
         },
         "dotfiles/real.json", 0664, nullptr},
        {"a link to a file not made yet",
         [&](const fs::path& c, const fs::path& d) { fs::create_symlink(d / "new.json", c / "defaults.json"); },
         "dotfiles/new.json", 0600, nullptr},
        {"a link to a folder",
         [&](const fs::path& c, const fs::path& d) { fs::create_symlink(d, c / "defaults.json"); }, nullptr, 0,
         "(it is a folder)"},
        {"a link to a FIFO",
         [&](const fs::path& c, const fs::path& d) {
             ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
             fs::create_symlink(d / "fifo", c / "defaults.json");
         },
         nullptr, 0, "(it is not a regular file)"},
        {"a link to a device",
         [&](const fs::path& c, const fs::path&) { fs::create_symlink("/dev/null", c / "defaults.json"); }, nullptr, 0,
         "(it is not a regular file)"},
        {"a loop of links",
         [&](const fs::path& c, const fs::path& d) {
             fs::create_symlink(d / "b", d / "a");
             fs::create_symlink(d / "a", d / "b");
             fs::create_symlink(d / "a", c / "defaults.json");
         },
         nullptr, 0, "(Too many levels of symbolic links)"},
        {"a link another user planted",
         [&](const fs::path& c, const fs::path& d) {
             file(d, "defaults.json", "{}", 0644);
             fs::create_symlink(d / "defaults.json", c / "defaults.json");
             ASSERT_EQ(::lchown((c / "defaults.json").c_str(), 65534, 65534), 0);
         },
         nullptr, 0, "belongs to another user; it is not followed", true},
        // Refused at their folder, before their link in it is looked at.
        {"another user's link in that user's folder (root saves there)",
         [&](const fs::path& c, const fs::path& d) {
             file(d, "passwd", "root's", 0644);
             fs::create_symlink(d / "passwd", c / "defaults.json");
             ASSERT_EQ(::lchown((c / "defaults.json").c_str(), 65534, 65534), 0);
             ASSERT_EQ(::chown(c.c_str(), 65534, 65534), 0);
         },
         nullptr, 0, "config is a folder another user can change (it belongs to ", true},
        {"another user's file (written by root)",
         [&](const fs::path& c, const fs::path&) {
             file(c, "defaults.json", "{}", 0604);
             ASSERT_EQ(::chown((c / "defaults.json").c_str(), 65534, 65534), 0);
         },
         "config/defaults.json", 0604, nullptr, true},
    };
    const std::string text = R"({"savedCountry": "GE"})";
    for (bool unnamed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed temporary" : ", named temporary"));
            if (c.needsRoot && !root) continue;
            const auto config = home() / "config", dotfiles = home() / "dotfiles";
            fs::remove_all(config);
            fs::remove_all(dotfiles);
            fs::create_directories(config);
            fs::create_directories(dotfiles);
            c.make(config, dotfiles);
            const auto before = namesIn(config), beforeDot = namesIn(dotfiles);
            const bool wasLink = fs::is_symlink(config / "defaults.json");
            kit::setUnnamedTemporariesDisabled(!unnamed);
            auto st = kit::writeFileAtomically(config / "defaults.json", text);
            kit::setUnnamedTemporariesDisabled(false);
            EXPECT_EQ(fs::is_symlink(config / "defaults.json"), wasLink);
            if (!c.written) {
                ASSERT_FALSE(st);
                EXPECT_NE(st.error().description.find(c.refusal), std::string::npos) << st.error().description;
                EXPECT_EQ(namesIn(config), before);
                EXPECT_EQ(namesIn(dotfiles), beforeDot);
                continue;
            }
            ASSERT_TRUE(st) << st.error().description;
            const auto written = home() / c.written;
            EXPECT_FALSE(fs::is_symlink(written));
            EXPECT_EQ(readText(written), text);
            EXPECT_EQ(readText(config / "defaults.json"), text);
            EXPECT_EQ(static_cast<unsigned>(fs::status(written).permissions()), c.mode);
            struct stat st2 {};
            ASSERT_EQ(::stat(written.c_str(), &st2), 0);
            if (c.needsRoot) {
                EXPECT_EQ(st2.st_uid, 65534u);
            }
            // No temporary is left in either folder.
            for (const auto& folder : {config, dotfiles})
                for (const auto& name : namesIn(folder)) EXPECT_NE(name.rfind('.', 0), 0u) << name;
        }
    }

    // The settings through a link, as a user keeping them among dotfiles has them.
    const auto config = home() / "config", dotfiles = home() / "dotfiles";
    fs::remove_all(config);
    fs::remove_all(dotfiles);
    fs::create_directories(config);
    fs::create_directories(dotfiles);
    file(dotfiles, "defaults.json", R"({"savedCountry": "GE"})", 0644);
    fs::create_symlink(dotfiles / "defaults.json", config / "defaults.json");
    // What a run killed while saving left beside the target goes at the next start.
    const auto leftover = dotfiles / (".defaults.json." + std::to_string(endedProcess()) + "-1.tmp");
    std::ofstream(leftover) << "{";
    for (int start = 0; start < 2; ++start) {
        kit::UserDefaults d;
        d.open(config / "defaults.json");
        EXPECT_EQ(d.string("savedCountry"), start == 0 ? "GE" : "US");
        d.setString("savedCountry", "US");
        EXPECT_TRUE(fs::is_symlink(config / "defaults.json"));
        EXPECT_EQ(static_cast<unsigned>(fs::status(dotfiles / "defaults.json").permissions()), 0644u);
        EXPECT_FALSE(fs::exists(leftover));
    }
}

// A save whose rename cannot be made durable fails: the folder is flushed after the rename, and
// a folder that cannot be opened for that (no read permission) fails the save before anything
// changes.
TEST_F(FilesTest, ASaveThatCannotReachTheDiskFails) {
    // A folder its owner may write and enter but not read; under root, in a child that is not.
    char made[] = "/tmp/umbra-noread-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const fs::path folder = made;
    const auto target = folder / "defaults.json";
    std::ofstream(target) << "old";
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    ASSERT_EQ(::chown(target.c_str(), owner, owner), 0);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(owner) != 0 || ::setuid(owner) != 0)) ::_exit(2);
            kit::setUnnamedTemporariesDisabled(!unnamed);
            auto st = kit::writeFileAtomically(target, "new");
            const std::string said = st ? "" : st.error().description;
            (void)!::write(pipeFds[1], said.data(), said.size());
            ::_exit(st ? 0 : 1);
        }
        ::close(pipeFds[1]);
        std::string said;
        char buf[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(said, target.string() + " cannot be written (its folder: Permission denied)");
        EXPECT_EQ(readText(target), "old");
    }
    ::chmod(folder.c_str(), 0700);
    fs::remove_all(folder);
}

// A settings file far larger than the program ever writes (a few kilobytes) is set aside with a
// line, never deleted: read whole and written again at every change it cost seconds a change.
TEST_F(FilesTest, ASettingsFileFarTooLargeIsSetAside) {
    const auto file = home() / "defaults.json";
    const std::string huge = R"({"savedCountry": "GE", "pad": ")" + std::string(7 << 20, 'x') + R"("})";
    std::ofstream(file) << huge;
    std::ofstream(home() / "defaults.json.too-large") << "an earlier one";
    kit::Console::shared().clear();
    kit::UserDefaults d;
    d.open(file);
    EXPECT_FALSE(d.string("savedCountry"));
    const auto aside = home() / "defaults.json.too-large.1";
    EXPECT_TRUE(consoleHas("UserDefaults: the settings file " + file.string() +
                           " is not readable (larger than 1048576 bytes, far more than is ever stored there); it "
                           "was kept as " +
                           aside.string() + " and the settings start empty"));
    EXPECT_EQ(readText(aside), huge);
    EXPECT_EQ(readText(home() / "defaults.json.too-large"), "an earlier one");
    d.setString("savedCountry", "US");
    EXPECT_LT(fs::file_size(file), 100u);
    kit::UserDefaults again;
    again.open(file);
    EXPECT_EQ(again.string("savedCountry"), "US");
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

// Root running for another user's home (--home on a folder of theirs) uses nothing in it: each
// function of the walk is refused at the home, naming it, and makes nothing there. Where that
// user's links are kept in a folder of root's, they are never followed, at any part of a path:
// each function, by where the link is. Root's own links (a folder of dotfiles) are followed.
TEST_F(FilesTest, RootRunningForAnotherUsersHomeNeverGoesThroughTheirLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make links of another user's";
    using Home = kit::test::OtherUsersHome;
    const auto said = [](const auto& result) { return result ? std::string() : result.error().description; };
    struct Case {
        const char* what;
        std::function<void(const Home&)> plant;
        std::function<std::string(const fs::path& home)> act;  // what it said (empty: it went ahead)
        const char* says = "belongs to another user";
    };
    const auto configLink = [](const Home& h) { h.link("config", h.roots()); };
    const auto cacheLink = [](const Home& h) { h.link("cache", h.roots()); };
    const auto lastPartLink = [](const Home& h) { h.link("config/defaults.json", h.roots() / "defaults.json"); };
    const std::vector<Case> cases = {
        {"the settings read through a `config` link", configLink,
         [](const fs::path& home) {
             auto read = kit::readStoredFile(home / "config" / "defaults.json", 1 << 16, "Settings");
             return read.state == kit::StoredFile::State::Read ? std::string() : read.describe("", "");
         }},
        {"the settings saved through it", configLink,
         [&](const fs::path& home) { return said(kit::writeFileAtomically(home / "config" / "defaults.json", "{}")); }},
        {"the settings set aside through it", configLink,
         [&](const fs::path& home) { return said(kit::moveAside(home / "config" / "defaults.json", ".corrupt")); }},
        {"a temporary file made through it", configLink,
         [&](const fs::path& home) {
             auto made = kit::createTemporaryFile(home / "config", "defaults.json", ".tmp");
             if (made) ::close(made->fd);
             return said(made);
         }},
        {"a run's leftovers tidied through it",
         [](const Home& h) {
             std::ofstream(h.roots() / (".defaults.json." + std::to_string(endedProcess()) + "-0.tmp")) << "{";
             h.link("config", h.roots());
         },
         [](const fs::path& home) {
             return kit::removeStaleTemporaryFiles(home / "config", "defaults.json", ".tmp").empty() ? std::string()
                                                                                                     : "removed";
         },
         ""},
        {"the settings read through a link at the last part", lastPartLink,
         [&](const fs::path& home) { return said(kit::readRegularFile(home / "config" / "defaults.json", 1 << 16)); }},
        {"the settings set aside through a link at the last part", lastPartLink,
         [&](const fs::path& home) { return said(kit::moveAside(home / "config" / "defaults.json", ".corrupt")); }},
        {"folders made through a `cache` link", cacheLink,
         [&](const fs::path& home) { return said(kit::createFolders(home / "cache" / "tiles" / "3" / "0")); }},
        {"a tile removed through it", cacheLink,
         [&](const fs::path& home) { return said(kit::removeFile(home / "cache" / "tiles" / "2" / "0" / "1.tile")); }},
        {"a tile folder listed through it", cacheLink,
         [&](const fs::path& home) { return said(kit::openFolder(home / "cache" / "tiles")); }},
        {"a link of root's that leads through another user's link",
         [](const Home& h) {
             h.link("shared/dotfiles", h.roots());
             fs::create_symlink(h.home() / "shared" / "dotfiles", h.home() / "config");  // root's own link
         },
         [&](const fs::path& home) {
             return said(kit::openRegularFile(home / "config" / "defaults.json", 1 << 16)) +
                    said(kit::writeFileAtomically(home / "config" / "defaults.json", "{}"));
         }},
    };
    for (const auto& c : cases)
        for (const auto owner : {Home::Owner::OtherUser, Home::Owner::Root}) {
            const bool theirs = owner == Home::Owner::OtherUser;
            SCOPED_TRACE(std::string(c.what) + (theirs ? " (their home)" : " (their links in a folder of root's)"));
            Home other(owner);
            c.plant(other);
            kit::Paths::setHome(other.home());
            const auto before = other.rootsFiles();
            const auto homeBefore = other.homeFiles();
            const std::string what = c.act(other.home());
            // Their home is refused as a whole, before any link in it is looked at.
            const std::string says = !*c.says ? "" : theirs ? "is a folder another user can change" : c.says;
            EXPECT_NE(what.find(says), std::string::npos) << what;
            if (theirs && *c.says) {
                EXPECT_NE(what.find(other.home().string() + " is a folder"), std::string::npos);
            }
            EXPECT_EQ(other.rootsFiles(), before);
            if (theirs) {
                EXPECT_EQ(other.homeFiles(), homeBefore);
            }
        }

    // Root's own link to a folder of root's (dotfiles) is followed, for reading and for saving.
    Home other(Home::Owner::Root);
    fs::create_symlink(other.roots(), other.home() / "config");
    kit::Paths::setHome(other.home());
    const auto file = other.home() / "config" / "defaults.json";
    EXPECT_EQ(kit::readStoredFile(file, 1 << 16, "Settings").state, kit::StoredFile::State::Read);
    EXPECT_TRUE(kit::writeFileAtomically(file, "{}"));
    EXPECT_EQ(readText(other.roots() / "defaults.json"), "{}");
    kit::Paths::setHome(home());
}

// What is no regular file is refused by what it is before it is opened: opening a device may act
// on it (a watchdog, a tape), and a FIFO's writer sees a reader come. The reader's open is watched
// (inotify): none is made.
TEST_F(FilesTest, NothingButARegularFileIsOpenedToBeRead) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool needsRoot = false;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a device (a copy of /dev/null)",
         [](const fs::path& f) { ASSERT_EQ(::mknod(f.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        const auto file = home() / "thing";
        fs::remove(file);
        c.make(file);
        fs::create_symlink(file, home() / "link");
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
        for (const auto& named : {file, home() / "link"}) {
            auto read = kit::readRegularFile(named, 1 << 16);
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().description.find("is not a regular file"), std::string::npos);
        }
        char events[4096];
        EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the file was opened";
        ::close(watch);
        fs::remove(home() / "link");
    }
}

// A settings file kept among dotfiles (a link of the user's) that holds broken JSON: the file it
// leads to is set aside in its own folder, the link stays, and the next save writes through it.
TEST_F(FilesTest, ACorruptSettingsFileBehindALinkIsSetAsideWhereItIs) {
    const auto config = home() / "config", dotfiles = home() / "dotfiles";
    fs::create_directories(config);
    fs::create_directories(dotfiles);
    std::ofstream(dotfiles / "defaults.json") << "{broken";
    fs::create_symlink(dotfiles / "defaults.json", config / "defaults.json");
    auto read = kit::readStoredFile(config / "defaults.json", 1 << 16, "Settings");
    EXPECT_EQ(read.state, kit::StoredFile::State::SetAside);
    EXPECT_EQ(read.aside, dotfiles / "defaults.json.corrupt");
    EXPECT_EQ(readText(dotfiles / "defaults.json.corrupt"), "{broken");
    EXPECT_TRUE(fs::is_symlink(config / "defaults.json"));
    EXPECT_EQ(namesIn(config), std::vector<std::string>{"defaults.json"});
    ASSERT_TRUE(kit::writeFileAtomically(config / "defaults.json", "{}"));
    EXPECT_TRUE(fs::is_symlink(config / "defaults.json"));
    EXPECT_EQ(readText(dotfiles / "defaults.json"), "{}");
}

// A temporary file whose lock another holder has taken between its making and its locking is not
// the writer's to use: the next name is taken, and the file made first goes (nothing empty is left
// behind), for the kit's temporary files and the writer's alike.
TEST_F(FilesTest, ATemporaryFileWhoseLockIsBusyIsNotLeftBehind) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> make;
    };
    const std::vector<Case> cases = {
        {"createTemporaryFile",
         [](const fs::path& folder) {
             auto made = kit::createTemporaryFile(folder, "take.m4a", ".partial");
             ASSERT_TRUE(made);
             ::close(made->fd);
         }},
        {"the writer (named temporaries)",
         [](const fs::path& folder) {
             kit::setUnnamedTemporariesDisabled(true);
             EXPECT_TRUE(kit::writeFileAtomically(folder / "defaults.json", "{}"));
             kit::setUnnamedTemporariesDisabled(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = home() / "busy";
        fs::remove_all(folder);
        fs::create_directories(folder);
        int holder = -1;
        kit::setTemporaryCreatedHook([&](const fs::path& made) {
            if (holder >= 0) return;
            holder = ::open(made.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        });
        c.make(folder);
        kit::setTemporaryCreatedHook(nullptr);
        ASSERT_GE(holder, 0);
        ::close(holder);
        // The file made (or the file saved), alone.
        EXPECT_EQ(namesIn(folder).size(), 1u) << ::testing::PrintToString(namesIn(folder));
    }
}

// A group made for a test, with the users put in it, removed with them when the object goes. Only
// root can make one.
class TestGroup {
public:
    // `member`: a user in the group's member list; `ownGroupOf`: a user whose own group it is.
    TestGroup(const std::string& name, bool member, bool ownGroupOf) : m_name(name) {
        EXPECT_EQ(std::system(("groupadd " + name).c_str()), 0);
        if (member) addUser(name + "m", "--no-user-group --gid nogroup --groups " + name);
        if (ownGroupOf) addUser(name + "o", "--no-user-group --gid " + name);
        if (const struct group* g = ::getgrnam(name.c_str())) m_gid = g->gr_gid;
    }
    ~TestGroup() {
        for (const auto& user : m_users) (void)std::system(("userdel " + user + " 2>/dev/null").c_str());
        (void)std::system(("groupdel " + m_name + " 2>/dev/null").c_str());
    }
    TestGroup(const TestGroup&) = delete;
    TestGroup& operator=(const TestGroup&) = delete;
    gid_t gid() const { return m_gid; }

private:
    void addUser(const std::string& user, const std::string& how) {
        EXPECT_EQ(std::system(("useradd --no-create-home --shell /usr/sbin/nologin " + how + " " + user).c_str()), 0);
        m_users.push_back(user);
    }
    std::string m_name;
    gid_t m_gid = 0;
    std::vector<std::string> m_users;
};

// A folder another user can change, at any part of a path (from the root of the file system), is
// refused by every function of the walk, naming it, and nothing in it is read, made, changed or
// removed; a folder no other user can change is used as ever. Each function, in each place.
TEST_F(FilesTest, AFolderAnotherUserCanChangeIsRefusedAtAnyPart) {
    const bool root = ::geteuid() == 0;
    const std::string unique = std::to_string(::getpid());
    struct Place {
        const char* what;
        bool needsRoot;
        // Makes the folder the files are in, under `top` (a folder of the user's), and returns it
        // and the folder the refusal names (empty: it is used).
        std::function<std::pair<fs::path, fs::path>(const fs::path& top)> make;
    };
    // One group of each kind, made when first needed.
    std::map<std::pair<bool, bool>, std::unique_ptr<TestGroup>> groups;
    const auto groupWritable = [&](const fs::path& top, bool member, bool ownGroupOf) {
        auto& group = groups[{member, ownGroupOf}];
        if (!group)
            group = std::make_unique<TestGroup>("umbw" + unique + std::to_string(groups.size()), member, ownGroupOf);
        const auto shared = top / "shared";
        fs::create_directory(shared);
        EXPECT_EQ(::chown(shared.c_str(), 0, group->gid()), 0);
        fs::permissions(shared,
                        fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(shared / "inner");
        return shared;
    };
    // A folder of /tmp itself (sticky, anyone may write in it), made with its owner.
    std::vector<fs::path> inTmp;
    const auto tmpFolder = [&](uid_t owner) {
        inTmp.push_back(fs::path("/tmp") / ("umbra-walk-" + unique + "-" + std::to_string(inTmp.size())));
        fs::create_directory(inTmp.back());
        EXPECT_EQ(::chown(inTmp.back().c_str(), owner, owner), 0);
        return inTmp.back();
    };
    const std::vector<Place> places = {
        {"a folder anyone may write in (not sticky)", false,
         [](const fs::path& top) {
             fs::create_directories(top / "open" / "inner");
             fs::permissions(top / "open", fs::perms::all);
             return std::pair{top / "open" / "inner", top / "open"};
         }},
        {"a folder anyone may write in, at the end of the user's link", false,
         [](const fs::path& top) {
             fs::create_directories(top / "open");
             fs::permissions(top / "open", fs::perms::all);
             fs::create_directory_symlink(top / "open", top / "link");
             return std::pair{top / "link", top / "open"};
         }},
        {"the folder itself, anyone may write in it", false,
         [](const fs::path& top) {
             fs::create_directories(top / "open");
             fs::permissions(top / "open", fs::perms::all);
             return std::pair{top / "open", top / "open"};
         }},
        {"a folder its group may write in, the group holding another user", true,
         [&](const fs::path& top) {
             const auto shared = groupWritable(top, true, false);
             return std::pair{shared / "inner", shared};
         }},
        {"a folder its group may write in, the group another user's own", true,
         [&](const fs::path& top) {
             const auto shared = groupWritable(top, false, true);
             return std::pair{shared / "inner", shared};
         }},
        {"a folder its group may write in, the group holding no other user", true,
         [&](const fs::path& top) {
             return std::pair{groupWritable(top, false, false) / "inner", fs::path()};
         }},
        {"a folder of another user's", true,
         [](const fs::path& top) {
             fs::create_directories(top / "theirs" / "inner");
             EXPECT_EQ(::chown((top / "theirs").c_str(), 65534, 65534), 0);
             return std::pair{top / "theirs" / "inner", top / "theirs"};
         }},
        {"sticky /tmp, the next part another user's", true,
         [&](const fs::path&) {
             const auto theirs = tmpFolder(65534);
             fs::create_directory(theirs / "inner");
             return std::pair{theirs / "inner", fs::path("/tmp")};
         }},
        {"sticky /tmp, the next part the user's", false,
         [&](const fs::path&) {
             return std::pair{tmpFolder(::geteuid()), fs::path()};
         }},
    };
    const auto said = [](const auto& result) { return result ? std::string() : result.error().description; };
    struct Act {
        const char* what;
        std::function<std::string(const fs::path& folder)> act;  // what it said (empty: it went ahead)
    };
    const std::vector<Act> acts = {
        {"read", [&](const fs::path& f) { return said(kit::readRegularFile(f / "kept.json", 1 << 16)); }},
        {"saved", [&](const fs::path& f) { return said(kit::writeFileAtomically(f / "kept.json", "{}")); }},
        {"set aside", [&](const fs::path& f) { return said(kit::moveAside(f / "kept.json", ".corrupt")); }},
        {"removed", [&](const fs::path& f) { return said(kit::removeFile(f / "kept.json")); }},
        {"folders made", [&](const fs::path& f) { return said(kit::createFolders(f / "made" / "deeper")); }},
        {"listed", [&](const fs::path& f) { return said(kit::openFolder(f)); }},
        {"a temporary file made",
         [&](const fs::path& f) {
             auto made = kit::createTemporaryFile(f, "kept.json", ".tmp");
             if (made) ::close(made->fd);
             return said(made);
         }},
    };
    for (const auto& place : places) {
        if (place.needsRoot && !root) {
            std::cout << "[ SKIPPED  ] " << place.what << ": only root can make another user's folder or a group\n";
            continue;
        }
        for (const auto& act : acts) {
            SCOPED_TRACE(std::string(place.what) + ": " + act.what);
            kit::test::TempDir top;
            const auto [folder, refused] = place.make(top.path());
            std::ofstream(folder / "kept.json") << "{\"kept\": true}";
            const auto before = kit::test::shapeOf(folder);
            const std::string what = act.act(folder);
            if (refused.empty()) {
                EXPECT_EQ(what, "");
            } else {
                EXPECT_NE(what.find(refused.string() + " is a folder another user can change ("), std::string::npos)
                    << what;
                EXPECT_EQ(kit::test::shapeOf(folder), before);
            }
            for (const auto& made : inTmp) fs::remove_all(made);
            inTmp.clear();
        }
    }
}

// Another user swaps a folder on the path for their link to a folder of root's, over and over,
// while root saves, makes folders and temporary files there: the walk refuses the folder they can
// change, so nothing ever lands in root's folder, whichever way round the names are when looked at.
TEST_F(FilesTest, AFolderSwappedForALinkMeanwhileLandsNothingInWhatItLeadsTo) {
    struct Row {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& home, const fs::path& swap)> own;  // the home and the link
    };
    const std::vector<Row> rows = {
        // The user's own link in a folder anyone may write in (another user swaps it in).
        {"a home anyone may write in", false,
         [](const fs::path& home, const fs::path&) { fs::permissions(home, fs::perms::all); }},
        {"another user's home, their link", true,
         [](const fs::path& home, const fs::path& swap) {
             EXPECT_EQ(::chown(home.c_str(), 65534, 65534), 0);
             EXPECT_EQ(::lchown(swap.c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << row.what << ": only root can give a folder to another user\n";
            continue;
        }
        kit::test::TempDir top;
        const auto theirs = top.path() / "home", roots = top.path() / "roots";
        fs::create_directories(theirs / "data");
        fs::create_directories(roots);
        fs::permissions(roots, fs::perms::owner_all);
        const auto swap = theirs / "swap";
        fs::create_directory_symlink(roots, swap);
        row.own(theirs, swap);
        kit::Paths::setHome(theirs);
        std::atomic<bool> stop{false};
        std::atomic<long> swaps{0};
        std::thread swapper([&] {
            while (!stop)
                if (::renameat2(AT_FDCWD, (theirs / "data").c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0)
                    ++swaps;
        });
        int refused = 0;
        for (int run = 0; run < 300; ++run) {
            const auto data = theirs / "data";
            auto saved = kit::writeFileAtomically(data / "DbData.sqlite-journal", "root's");
            auto made = kit::createFolders(data / "Documents" / "recordings");
            auto temporary = kit::createTemporaryFile(data, "defaults.json", ".tmp");
            if (temporary) ::close(temporary->fd);
            for (const auto* error : {saved ? nullptr : &saved.error(), made ? nullptr : &made.error(),
                                      temporary ? nullptr : &temporary.error()})
                if (error && error->code == kit::kFolderOthersCanChange) ++refused;
        }
        stop = true;
        swapper.join();
        kit::Paths::setHome(home());
        EXPECT_GT(swaps.load(), 0);
        EXPECT_EQ(refused, 900);
        EXPECT_EQ(namesIn(roots), std::vector<std::string>{});
    }
}

}  // namespace
