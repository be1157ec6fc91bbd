#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "E2eSupport.h"

namespace {

using kit::test::shapeOf;

TEST(StartupTour, LaunchReachesTheTabBarOverTheSplashScreen) {
    kit::test::TempDir home;
    auto run = e2e::runTour(home.path(), "wait 2\ndump " + (home.path() / "out.json").string() + "\n");
    ASSERT_EQ(run.status, 0) << run.output;
    auto t1 = run.output.find("TRAZA 1"), t2 = run.output.find("TRAZA 2");
    ASSERT_NE(t1, std::string::npos);
    ASSERT_NE(t2, std::string::npos);
    EXPECT_LT(t1, t2);

    auto dump = e2e::readJson(home.path() / "out.json");
    auto* root = e2e::get(dump, "controllers");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(e2e::get(*root, "class")->asString(), "SplashViewController");
    auto* tabs = e2e::get(*root, "presented");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(e2e::get(*tabs, "class")->asString(), "TabBarController");
    EXPECT_TRUE(e2e::get(*tabs, "visible")->asBool());
    auto& children = e2e::get(*tabs, "children")->asArray();
    ASSERT_GE(children.size(), 2u);
    EXPECT_EQ(e2e::get(children[1], "class")->asString(), "NavigationController");

    auto defaults = e2e::readJson(home.path() / "config" / "defaults.json");
    EXPECT_EQ(e2e::get(defaults, "2")->asInteger(), 1);
    EXPECT_EQ(e2e::get(defaults, "ApplicationRater.fireNumbers")->asArray().size(), 9u);
}

// A run killed mid-way leaves hidden temporary files (a settings or notifications save where the
// file system has no unnamed files, an export, spoken text); the next start removes them and
// keeps everything else: copies of the settings the user made, of any name and mode, survive.
TEST(StartupTour, TemporaryFilesOfAKilledRunGoAtTheNextStart) {
    namespace fs = std::filesystem;
    kit::test::TempDir home;
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string ended = std::to_string(child);
    const fs::path config = home.path() / "config", documents = home.path() / "data" / "Documents";
    fs::create_directories(config);
    fs::create_directories(documents / "recordings");
    const std::vector<fs::path> leftovers{config / (".defaults.json." + ended + "-2.tmp"),
                                          home.path() / "data" / (".notifications.json." + ended + "-1.tmp"),
                                          documents / "recordings" / (".01.12.2026 10:00:00." + ended + "-1.m4a"),
                                          documents / (".textToSpeech.m4a." + ended + "-0.partial"),
                                          documents / (".text.wav." + ended + "-5.partial")};
    const std::vector<fs::path> kept{
        documents / "recordings" / "01.12.2026 10:00:00.m4a", documents / "recordings" / (".notes." + ended + "-1.txt"),
        config / "defaults.json.Ab3xYz", config / "defaults.json.backup", config / "defaults.json.mine01"};
    for (const auto& list : {leftovers, kept})
        for (const auto& p : list) {
            std::ofstream(p) << "{";
            fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        }
    auto run = e2e::runTour(home.path(), "wait 1\n");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& p : leftovers) {
        EXPECT_FALSE(fs::exists(p)) << p;
        const bool said = run.output.find("Removed " + p.string() + ", left by a run") != std::string::npos ||
                          run.output.find(": removed " + p.string() + ", left by a run") != std::string::npos;
        EXPECT_TRUE(said) << p << "\n" << run.output;
    }
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// Every regular file under `folder` with what it holds.
std::map<std::filesystem::path, std::string> filesUnder(const std::filesystem::path& folder) {
    std::map<std::filesystem::path, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[e.path()] = ss.str();
    }
    return files;
}

// The processes that hold something under `folder` open (a file, a mapping, their working
// folder), with their names.
std::map<pid_t, std::string> processesHolding(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const std::string under = folder.string() + "/";
    auto inside = [&](const std::string& p) { return p == folder.string() || p.rfind(under, 0) == 0; };
    std::map<pid_t, std::string> holders;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        bool holds = false;
        for (const char* link : {"cwd", "root", "exe"})
            holds = holds || inside(fs::read_symlink(entry.path() / link, ec));
        for (const auto& fd : fs::directory_iterator(entry.path() / "fd", ec))
            holds = holds || inside(fs::read_symlink(fd.path(), ec));
        std::ifstream maps(entry.path() / "maps");
        for (std::string line; !holds && std::getline(maps, line);) {
            const auto slash = line.find('/');
            holds = slash != std::string::npos && inside(line.substr(slash));
        }
        if (!holds) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        holders[pid_t(std::stol(name))] = command;
    }
    return holders;
}

// A small file system (`size`, as mount takes it) mounted over a folder for the life of the object
// (only root may mount; `error` says why it could not). At its end, once every process still
// holding something on it has ended (what the test started: the program, and anything it left
// running), it is unmounted; a mount that cannot be taken away is the test's failure, and is
// detached all the same, so that no run leaves one behind.
struct SmallDisk {
    std::filesystem::path at;
    int error = 0;
    SmallDisk(std::filesystem::path folder, const char* size) : at(std::move(folder)) {
        std::filesystem::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, size) != 0) {
            error = errno;
            at.clear();
        }
    }
    ~SmallDisk() {
        if (at.empty()) return;
        std::map<pid_t, std::string> holders = processesHolding(at);
        holders.erase(::getpid());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!holders.empty() && std::chrono::steady_clock::now() < until) {
            // Wakes when one of them ends.
            std::vector<pollfd> ends;
            for (const auto& [pid, name] : holders) {
                const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
                if (fd >= 0) ends.push_back({fd, POLLIN, 0});
            }
            if (ends.empty()) break;
            ::poll(ends.data(), ends.size(), 1000);
            for (const auto& e : ends) ::close(e.fd);
            holders = processesHolding(at);
            holders.erase(::getpid());
        }
        if (::umount(at.c_str()) == 0) return;
        const int failed = errno;
        std::string names;
        for (const auto& [pid, name] : processesHolding(at)) names += " " + name + " (" + std::to_string(pid) + ")";
        ADD_FAILURE() << "cannot unmount " << at << ": " << std::strerror(failed)
                      << (names.empty() ? "" : "; held by" + names);
        ::umount2(at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
};

// A start on a nearly full disk (a 64 KB home holding the user's other files, with or without
// the program's store and settings from an earlier run) says so where the store cannot be opened:
// the store's console line and an alert over the screen that needs the store. The program goes
// on (the tabs work, `quit` ends with status 0) and every file on that disk stays as it was (but
// SQLite's shared-memory index, which every connection rewrites).
TEST(StartupTour, AFullDiskAtStartIsSaidAndChangesNoStoredFile) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    struct Case {
        const char* what;
        bool earlierRun;              // the store and settings of a run with room come first
        bool withoutIndex;            // ... without the store's shared-memory index
        std::size_t otherFilesBytes;  // 0: the user's files fill the disk
        bool storeRefused;
    };
    for (const auto& c : {Case{"48 KB of other files", false, false, 48 << 10, true},
                          Case{"60 KB of other files", false, false, 60 << 10, true},
                          Case{"a store and settings, the rest filled", true, false, 0, false},
                          Case{"a store without its index and settings, the rest filled", true, true, 0, true}}) {
        SCOPED_TRACE(c.what);
        kit::test::TempDir outside;
        SmallDisk disk(outside.path() / "home", "size=64k");
        if (disk.at.empty() && disk.error == EPERM) GTEST_SKIP() << "this root may not mount (a container)";
        ASSERT_FALSE(disk.at.empty()) << std::strerror(disk.error);
        const fs::path home = disk.at;
        if (c.earlierRun) {
            kit::test::TempDir roomy;
            auto first = e2e::runTour(roomy.path(), "wait 2\nquit\n");
            ASSERT_EQ(first.status, 0) << first.output;
            fs::remove(roomy.path() / "tour.txt");
            fs::copy(roomy.path(), home, fs::copy_options::recursive);
            ASSERT_TRUE(fs::exists(home / "data" / "DbData.sqlite"));
            if (c.withoutIndex) fs::remove(home / "data" / "DbData.sqlite-shm");
        }
        {
            std::ofstream other(home / "other.bin", std::ios::binary);
            const std::string block(1024, 'o');
            for (std::size_t n = 0;
                 (c.otherFilesBytes == 0 || n < c.otherFilesBytes) && other.write(block.data(), 1024); n += 1024)
                other.flush();
        }
        const auto before = filesUnder(home);
        const auto script = outside.path() / "tour.txt", dump = outside.path() / "dump.json";
        std::ofstream(script) << "wait 2\ndump " << dump.string() << (c.storeRefused ? "\ntap alertAction:OK" : "")
                              << "\nwait 1\ntap tab4\nwait 1\nquit\n";
        auto run = e2e::runProgram("--headless --clock manual --audio null --home '" + home.string() + "' --script '" +
                                   script.string() + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("Fatal error"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("class appDelegate. Function lazy var persistentContainer. Unresolved error ") !=
                      std::string::npos,
                  c.storeRefused)
            << run.output;
        std::ifstream in(dump);
        std::stringstream shown;
        shown << in.rdbuf();
        EXPECT_EQ(shown.str().find("\"The disk is full\"") != std::string::npos, c.storeRefused);
        const auto after = filesUnder(home);
        for (const auto& [file, text] : before) {
            if (file.filename() == "DbData.sqlite-shm") continue;
            auto it = after.find(file);
            ASSERT_NE(it, after.end()) << file;
            EXPECT_TRUE(it->second == text) << file;
        }
    }
}

// Whatever is at the store's names, the start goes on (status 0, no fatal stop). What is no store,
// or no part of one, is set aside as "<name>.corrupt" as it was, said with a console line and an
// alert naming where it went, and a new store is made; a store that cannot be opened or made (a
// link to a device or into a folder that is not there, a read-only home, a store the user may not
// read) is said with the store's console line and an alert naming the file, and nothing is
// changed. Either way the tabs work.
TEST(StartupTour, WhateverIsAtTheStoreTheStartGoesOnSaysItAndKeepsTheUsersBytes) {
    namespace fs = std::filesystem;
    enum class Home { Writable, ReadOnly, OfNobody };
    // Each replaces what a run before left at the name.
    auto link = [](const char* to) {
        return [to](const fs::path& f) {
            fs::remove(f);
            fs::create_symlink(to, f);
        };
    };
    auto fifo = [](const fs::path& f) {
        fs::remove(f);
        ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    };
    auto folder = [](const fs::path& f) {
        fs::remove(f);
        fs::create_directories(f);
        std::ofstream(f / "mine.txt") << "a file of the user's";
    };
    struct Case {
        const char* what;
        bool earlierRun;  // the store and settings of a run before come first
        const char* name;
        std::function<void(const fs::path&)> make;  // at home/data/name (none: nothing)
        Home home;
        bool setAside;
    };
    const std::vector<Case> cases{
        {"other bytes", false, "DbData.sqlite",
         [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "my notes\n"
                                                                    << std::string(3000, 'n'); },
         Home::Writable, true},
        {"other bytes over a store", true, "DbData.sqlite",
         [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << "copied over it"; },
         Home::Writable, true},
        {"a FIFO", false, "DbData.sqlite", fifo, Home::Writable, true},
        {"a folder", false, "DbData.sqlite", folder, Home::Writable, true},
        {"a link to /dev/zero", false, "DbData.sqlite", link("/dev/zero"), Home::Writable, false},
        {"a link to nothing in a folder that is not there", false, "DbData.sqlite", link("/nonexistent/DbData.sqlite"),
         Home::Writable, false},
        {"a 2 GiB sparse file", false, "DbData.sqlite",
         [](const fs::path& f) {
             const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
             ::close(fd);
         },
         Home::Writable, true},
        {"a log that is a FIFO", true, "DbData.sqlite-wal", fifo, Home::Writable, true},
        {"a log that is a folder", true, "DbData.sqlite-wal", folder, Home::Writable, true},
        {"a log that is a link to /dev/zero", true, "DbData.sqlite-wal", link("/dev/zero"), Home::Writable, false},
        {"an index that is a FIFO", true, "DbData.sqlite-shm", fifo, Home::Writable, true},
        {"an index that is a folder", true, "DbData.sqlite-shm", folder, Home::Writable, true},
        {"an index that is a link to /dev/zero", true, "DbData.sqlite-shm", link("/dev/zero"), Home::Writable, false},
        {"a read-only, empty home", false, "DbData.sqlite", nullptr, Home::ReadOnly, false},
        {"a read-only home whose store has no log or index", true, "DbData.sqlite", nullptr, Home::ReadOnly, false},
        {"a store the user may not read", true, "DbData.sqlite",
         [](const fs::path& f) {
             ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
             fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
         },
         Home::OfNobody, false},
    };
    kit::test::TempDir earlier;  // the home of one run before, copied for each case that needs it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.home != Home::Writable && ::geteuid() != 0) {
            std::cout << "skipped row \"" << c.what << "\": a read-only mount or another user needs root\n";
            continue;
        }
        kit::test::TempDir outside;
        const fs::path home = outside.path() / "home", data = home / "data", file = data / c.name;
        fs::create_directories(home);
        std::optional<SmallDisk> readOnlyHome;
        if (c.home == Home::ReadOnly) {
            readOnlyHome.emplace(home, "size=1m");
            if (readOnlyHome->at.empty()) {
                std::cout << "skipped row \"" << c.what << "\": this root may not mount ("
                          << std::strerror(readOnlyHome->error) << ")\n";
                continue;
            }
        }
        if (c.earlierRun) {
            if (!fs::exists(earlier.path() / "data")) {
                auto first = e2e::runTour(earlier.path(), "wait 2\nquit\n");
                ASSERT_EQ(first.status, 0) << first.output;
                fs::remove(earlier.path() / "tour.txt");
            }
            fs::copy(earlier.path(), home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            ASSERT_TRUE(fs::exists(data / "DbData.sqlite"));
            if (c.home == Home::ReadOnly) {
                fs::remove(data / "DbData.sqlite-wal");
                fs::remove(data / "DbData.sqlite-shm");
            }
        }
        if (c.make) {
            fs::create_directories(data);
            c.make(file);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        std::string runAs;
        if (c.home == Home::ReadOnly) {
            ASSERT_EQ(::mount("tmpfs", home.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0)
                << std::strerror(errno);
        } else if (c.home == Home::OfNobody) {
            for (const auto& e : fs::recursive_directory_iterator(outside.path())) {
                if (e.path() != file) {
                    ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
                }
            }
            ASSERT_EQ(::chown(outside.path().c_str(), 65534, 65534), 0);
            runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups --";
        }
        const auto before = shapeOf(file);
        const auto filesBefore = !c.setAside && fs::exists(data) ? filesUnder(data) : std::map<fs::path, std::string>{};

        const auto script = outside.path() / "tour.txt", shown = outside.path() / "shown.json",
                   tabs = outside.path() / "tabs.json";
        std::ofstream(script) << "wait 2\ndump " << shown.string()
                              << "\ntap alertAction:OK\nwait 1\ntap tab2\nwait 1\ndump " << tabs.string() << "\nquit\n";
        if (c.home == Home::OfNobody) {
            ASSERT_EQ(::chown(script.c_str(), 65534, 65534), 0);
        }
        auto run = e2e::runProgram(
            "--headless --clock manual --audio null --home '" + home.string() + "' --script '" + script.string() + "'",
            runAs);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("Fatal error"), std::string::npos) << run.output;
        const std::string storeLine = "class appDelegate. Function lazy var persistentContainer. Unresolved error ";
        if (c.setAside) {
            EXPECT_NE(run.output.find(file.string() + " "), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("; it was kept as " + file.string() + ".corrupt"), std::string::npos)
                << run.output;
            EXPECT_EQ(run.output.find(storeLine), std::string::npos) << run.output;
            EXPECT_EQ(shapeOf(file.string() + ".corrupt"), before);
        } else {
            EXPECT_NE(run.output.find(storeLine + "The "), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(file.string()), std::string::npos) << run.output;
            EXPECT_EQ(shapeOf(file), before);
            // The store's files (the settings are saved as ever, where they can be).
            const auto filesAfter = fs::exists(data) ? filesUnder(data) : std::map<fs::path, std::string>{};
            for (const auto& [f, bytes] : filesBefore) {
                auto it = filesAfter.find(f);
                ASSERT_NE(it, filesAfter.end()) << f;
                EXPECT_TRUE(it->second == bytes) << f;
            }
        }
        const auto alert = shapeOf(shown);
        EXPECT_NE(alert.find(c.setAside ? "\"A file of the records store was set aside\""
                                        : "\"The records store cannot be opened\""),
                  std::string::npos)
            << alert;
        EXPECT_NE(alert.find(file.string()), std::string::npos) << alert;
        const std::string tabsShown = shapeOf(tabs);
        EXPECT_NE(tabsShown.find("\"selectedIndex\": 2"), std::string::npos) << tabsShown;
    }
}

TEST(StartupTour, ComingBackToTheForegroundCountsAsAnActivation) {
    kit::test::TempDir home;
    auto run = e2e::runTour(home.path(),
                            "wait 2\nbackground\nbackground\nwait 1\nforeground\nwait 1\n"
                            "foreground\nbackground\nforeground\nwait 1\n");
    ASSERT_EQ(run.status, 0) << run.output;
    // The launch, then two returns (going to the background twice in a row is one departure).
    auto defaults = e2e::readJson(home.path() / "config" / "defaults.json");
    EXPECT_EQ(e2e::get(defaults, "2")->asInteger(), 3);
}

TEST(StartupTour, BadInterfaceAndSettingsFilesAreReportedClearly) {
    // A malformed config file: a message naming it and a non-zero status.
    kit::test::TempDir home;
    std::filesystem::create_directories(home.path() / "config");
    std::ofstream(home.path() / "config" / "config.json") << "{ not json";
    auto run = e2e::runTour(home.path(), "wait 1\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("config.json"), std::string::npos) << run.output;

    // A corrupt settings file: one line, an empty store, the bad file kept aside.
    kit::test::TempDir home2;
    std::filesystem::create_directories(home2.path() / "config");
    std::ofstream(home2.path() / "config" / "defaults.json") << "[1, 2";
    run = e2e::runTour(home2.path(), "wait 1\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(home2.path() / "config" / "defaults.json.corrupt"));

    // An interface file with an unknown class: a message naming the file and the element.
    kit::test::TempDir res;
    std::filesystem::create_directories(res.path() / "interface");
    std::ofstream(res.path() / "interface" / "Main.json")
        << R"({"name": "Main", "initial": "a", "scenes": [{"id": "a", "class": "NoSuchController"}]})";
    kit::test::TempDir home3;
    std::string cmd = "UMBRASCOPE_RESOURCES='" + res.path().string() + "' ";
    auto script = home3.path() / "t.txt";
    std::ofstream(script) << "wait 1\n";
    FILE* p = popen((cmd + UMBRASCOPE_BIN + " --headless --clock manual --home '" + home3.path().string() +
                     "' --script '" + script.string() + "' 2>&1")
                        .c_str(),
                    "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    EXPECT_NE(st, 0);
    EXPECT_NE(out.find("Main.json"), std::string::npos) << out;
    EXPECT_NE(out.find("NoSuchController"), std::string::npos) << out;
}

}  // namespace
