#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "E2eSupport.h"

namespace {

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

// A 64 KB file system mounted over a folder for the life of the object (only root may mount).
struct SmallDisk {
    std::filesystem::path at;
    explicit SmallDisk(std::filesystem::path folder) : at(std::move(folder)) {
        std::filesystem::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0) at.clear();
    }
    ~SmallDisk() {
        if (!at.empty()) ::umount(at.c_str());
    }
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
        SmallDisk disk(outside.path() / "home");
        if (disk.at.empty() && errno == EPERM) GTEST_SKIP() << "this root may not mount (a container)";
        ASSERT_FALSE(disk.at.empty()) << std::strerror(errno);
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
