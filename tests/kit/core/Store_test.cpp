/*
 * Tests the app's stored state: the JSON settings store, the configuration loader with its
 * environment and command-line layers, the seeded random source, date formatting, and resource
 * lookup. Settings tests write files under the fixture's home() or a TempDir, reopen them with a
 * fresh UserDefaults, and read Console::shared() to check what was reported. They check that a
 * broken settings file is set aside with a numbered copy, or left alone when it cannot be read,
 * and the store then starts empty. A save must never write through a link planted at its temporary
 * name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "TestSupport.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/Paths.h"
#include "kit/core/Random.h"
#include "kit/core/UserDefaults.h"

namespace {

class CoreStoreTest : public kit::test::KitTest {};

TEST_F(CoreStoreTest, UserDefaultsKeepTypesAcrossARestart) {
    // The inner block ends the first store before the second opens the same file, so only what
    // reached the file can be read back.
    auto file = home() / "d.json";
    {
        kit::UserDefaults d;
        d.open(file);
        d.setInteger("2", 5);
        d.setDouble("samplingFrequency", 1.0);
        d.setBool("pushTracking", false);
        d.setString("savedCountry", "GE");
        d.set("ApplicationRater.fireNumbers", kit::Value::Array{8, 11});
        d.set("when", kit::Value::date(1700000000.5));
    }
    kit::UserDefaults d;
    d.open(file);
    EXPECT_TRUE(d.object("2")->isInteger());
    EXPECT_EQ(d.integer("2"), 5);
    EXPECT_TRUE(d.object("samplingFrequency")->isDouble());  // 1.0 stays a float
    EXPECT_TRUE(d.object("pushTracking")->isBool());
    EXPECT_EQ(d.string("savedCountry"), "GE");
    EXPECT_EQ(d.array("ApplicationRater.fireNumbers")->size(), 2u);
    EXPECT_DOUBLE_EQ(d.object("when")->asDate(), 1700000000.5);
    // A key holding an integer gives no value when asked for as an array; a missing key asked for
    // as an integer gives 0.
    EXPECT_FALSE(d.array("2").has_value());
    EXPECT_EQ(d.integer("missing"), 0);
}

TEST_F(CoreStoreTest, CorruptDefaultsFileIsKeptAsideAndTheStoreStartsEmpty) {
    auto file = home() / "bad.json";
    std::ofstream(file) << "{\"2\": 5,";
    kit::UserDefaults d;
    d.open(file);
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    EXPECT_TRUE(std::filesystem::exists(home() / "bad.json.corrupt"));
    auto lines = kit::Console::shared().lines();
    // Exactly one console line is expected, and it names the broken file.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("bad.json"), std::string::npos);
    // The second store reads 1 back while d is still alive, so the set reaches the file without
    // waiting for d to end.
    d.setInteger("2", 1);  // and it works afterwards
    kit::UserDefaults again;
    again.open(file);
    EXPECT_EQ(again.integer("2"), 1);
}

// Settings files that cannot be used: a corrupt one is set aside (earlier copies kept) and the
// store starts empty; one that cannot be read is left exactly as it was, whatever is saved later.
TEST_F(CoreStoreTest, BadDefaultsFilesNeverCostTheUserTheirData) {
    namespace fs = std::filesystem;
    // 100000 open brackets are far beyond the 256-level limit the message quotes, so the reader
    // must refuse the file rather than descend into it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::vector<kit::test::BadStoredFile> cases{
        {"nested 100000 deep", [&](const fs::path& f) { std::ofstream(f) << "{\"a\":" << deep << "}"; },
         "nested more than 256 levels deep", true},
        {"truncated", [](const fs::path& f) { std::ofstream(f) << "{\"2\": 5,"; }, "is not readable", true}};
    // Adds the shared cases that hold valid content but cannot be read. Each case's setAside flag
    // picks which branch below checks it.
    for (auto& c : kit::test::unreadableStoredFiles("{\"2\": 5}")) cases.push_back(std::move(c));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::test::TempDir dir;
        auto file = dir.path() / "defaults.json";
        c.make(file);
        // The file's type is taken before open so the not-set-aside branch can prove the file was
        // neither moved nor replaced.
        auto before = fs::status(file).type();
        // The console is cleared on each pass so the single expected line belongs to this open.
        kit::Console::shared().clear();
        kit::UserDefaults d;
        d.open(file);  // returns at once, even for a FIFO with no writer
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        auto lines = kit::Console::shared().lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        d.setInteger("2", 9);
        // A set-aside file leaves a regular .corrupt copy, and the next save writes a fresh file
        // that a second store reads back as 9. Otherwise the original stays in place and
        // synchronize reports failure.
        if (c.setAside) {
            EXPECT_TRUE(fs::is_regular_file(dir.path() / "defaults.json.corrupt"));
            kit::UserDefaults again;
            again.open(file);
            EXPECT_EQ(again.integer("2"), 9);
        } else {
            EXPECT_EQ(fs::status(file).type(), before);  // untouched, not replaced by the save
            EXPECT_FALSE(d.synchronize());
        }
        std::error_code ec;
        fs::permissions(file, fs::perms::owner_all, ec);  // so that the folder can go
    }
}

TEST_F(CoreStoreTest, EachCorruptionKeepsItsOwnCopy) {
    auto file = home() / "defaults.json";
    // Each pass writes a new bad file and opens it, so each corruption is set aside in turn.
    for (const char* bad : {"first {", "second {", "third {"}) {
        std::ofstream(file) << bad;
        kit::UserDefaults d;
        d.open(file);
    }
    auto text = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::string s;
        std::getline(in, s);
        return s;
    };
    // Copies are numbered in order of discovery: the first keeps the plain .corrupt name and later
    // ones get .1 and .2, so no earlier copy is overwritten.
    EXPECT_EQ(text(home() / "defaults.json.corrupt"), "first {");
    EXPECT_EQ(text(home() / "defaults.json.corrupt.1"), "second {");
    EXPECT_EQ(text(home() / "defaults.json.corrupt.2"), "third {");
}

TEST_F(CoreStoreTest, SavingNeverFollowsALinkPlantedBesideTheFile) {
    namespace fs = std::filesystem;
    auto file = home() / "defaults.json";
    auto victim = home() / "victim.txt";
    std::ofstream(victim) << "keep me";
    // The link sits at defaults.json.tmp and points at another file whose text must survive the
    // save.
    fs::create_symlink(victim, home() / "defaults.json.tmp");
    kit::UserDefaults d;
    d.open(file);
    d.setString("savedCountry", "GE");
    std::ifstream in(victim);
    std::string v;
    std::getline(in, v);
    EXPECT_EQ(v, "keep me");
    EXPECT_TRUE(fs::is_symlink(home() / "defaults.json.tmp"));
    EXPECT_FALSE(fs::is_symlink(file));
    kit::UserDefaults again;
    again.open(file);
    EXPECT_EQ(again.string("savedCountry"), "GE");
    // rfind with position 0 is a prefix test. defaults.json itself lacks the trailing dot and is
    // not counted, so 1 means no temporary or other sibling file remains.
    int entries = 0;  // no temporary file left behind
    for (auto& e : fs::directory_iterator(home()))
        entries += e.path().filename().string().rfind("defaults.json.", 0) == 0;
    EXPECT_EQ(entries, 1);  // the planted link only
}

TEST_F(CoreStoreTest, BadConfigurationFilesAreErrorsThatQuoteNothing) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    // Every case holds the text s3cr3t, so the checks below catch an error description that quotes
    // the file's content.
    const std::vector<Case> cases{
        {"malformed around a secret",
         [](const fs::path& f) { std::ofstream(f) << R"({"backend_client_key": "s3cr3t-k3y" "x": 1})"; },
         "is not valid JSON"},
        {"unterminated secret", [](const fs::path& f) { std::ofstream(f) << R"({"backend_client_key": "s3cr3t-k3y)"; },
         "is not valid JSON"},
        {"nested too deep", [](const fs::path& f) { std::ofstream(f) << std::string(5000, '[') << "\"s3cr3t-k3y\""; },
         "nested more than 256 levels deep"},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::test::TempDir dir;
        auto file = dir.path() / "config.json";
        c.make(file);
        kit::Config config;
        auto st = config.load(file);
        ASSERT_FALSE(st.ok());
        // The description must name the file and the reason, but must contain neither the secret
        // nor a "last read" excerpt of the content.
        EXPECT_NE(st.error().description.find(file.string()), std::string::npos) << st.error().description;
        EXPECT_NE(st.error().description.find(c.says), std::string::npos) << st.error().description;
        EXPECT_EQ(st.error().description.find("s3cr3t"), std::string::npos) << st.error().description;
        EXPECT_EQ(st.error().description.find("last read"), std::string::npos) << st.error().description;
    }
}

// Lookup layers from lowest to highest: the loaded file, then the environment variable named by
// envName, then setOverride.
TEST_F(CoreStoreTest, ConfigFileThenEnvironmentOverride) {
    auto file = home() / "config.json";
    std::ofstream(file) << R"({"backend_server": "https://example.invalid/api", "port": 8080})";
    kit::Config c;
    ASSERT_TRUE(c.load(file).ok());
    EXPECT_EQ(c.get("backend_server"), "https://example.invalid/api");
    // A JSON number comes back as text: 8080 reads as "8080".
    EXPECT_EQ(c.get("port"), "8080");
    EXPECT_EQ(c.get("missing", "dflt"), "dflt");
    ::setenv("UMBRASCOPE_BACKEND_SERVER", "http://127.0.0.1:9", 1);
    EXPECT_EQ(c.get("backend_server"), "http://127.0.0.1:9");
    c.setOverride("backend_server", "http://127.0.0.1:10");  // the command line wins over both
    EXPECT_EQ(c.get("backend_server"), "http://127.0.0.1:10");
    ::unsetenv("UMBRASCOPE_BACKEND_SERVER");
    c.clear();
    EXPECT_FALSE(c.has("backend_server"));
    ASSERT_TRUE(c.load(file).ok());
    // The name maps camel case to upper snake case behind a fixed prefix: chatApiKey becomes
    // UMBRASCOPE_CHAT_API_KEY.
    EXPECT_EQ(kit::Config::envName("chatApiKey"), "UMBRASCOPE_CHAT_API_KEY");

    std::ofstream(home() / "broken.json") << "{nope";
    // A failed load reports the file's name and keeps the values from the earlier successful load.
    auto st = c.load(home() / "broken.json");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().description.find("broken.json"), std::string::npos);
    EXPECT_EQ(c.get("backend_server"), "https://example.invalid/api");
}

TEST_F(CoreStoreTest, RandomIsBoundedAndRepeatableWithASeed) {
    auto& r = kit::Random::shared();
    r.seed(7);
    std::vector<uint32_t> a;
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // 2000 draws over 79 values leave each value about 25 chances, so all 79 are expected to
        // appear.
        auto v = r.uniform(79);
        ASSERT_LT(v, 79u);
        a.push_back(v);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 79u);
    r.seed(7);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(r.uniform(79), a[i]);
    // A bound of 0 gives 0.
    EXPECT_EQ(r.uniform(0), 0u);
}

TEST_F(CoreStoreTest, DatesFormatAndParseThroughIcu) {
    kit::setDefaultTimeZone("UTC");
    auto t = kit::parseDate("2024-12-14", "yyyy-MM-dd");
    ASSERT_TRUE(t.has_value());
    // parseDate gives seconds at midnight UTC, so adding 9 hours and 5 minutes formats as 09:05,
    // with month names in the requested locale.
    EXPECT_EQ(kit::formatDate(*t + 9 * 3600 + 5 * 60, "dd, MMMM  HH:mm", "en_US"), "14, December  09:05");
    EXPECT_EQ(kit::formatDate(*t + 23 * 3600 + 59 * 60, "dd, MMMM  HH:mm", "es_ES"), "14, diciembre  23:59");
    EXPECT_EQ(kit::daysBetween(*t, *t + 86400 * 3), 3);
    EXPECT_EQ(kit::daysBetween(*t + 86400 * 3, *t), -3);
    EXPECT_FALSE(kit::parseDate("not a date", "yyyy-MM-dd").has_value());
    // The same pattern again after the default zone changed shows the new zone's time.
    EXPECT_EQ(kit::formatDate(*t + 9 * 3600, "HH:mm", "en_US"), "09:00");
    kit::setDefaultTimeZone("Europe/Madrid");
    // Madrid is one hour ahead of UTC in December, so 09:00 UTC shows as 10:00 until an explicit
    // zone argument is given.
    EXPECT_EQ(kit::formatDate(*t + 9 * 3600, "HH:mm", "en_US"), "10:00");
    EXPECT_EQ(kit::formatDate(*t + 9 * 3600, "HH:mm", "en_US", "UTC"), "09:00");
    kit::setDefaultTimeZone("UTC");
    // Dates in a row: within a second, and across one, with and without fractions shown.
    EXPECT_EQ(kit::formatDate(*t + 0.25, "ss", "en_US"), "00");
    // Seconds are truncated, not rounded: 0.75 still shows 00, and 0.5 before midnight shows 59 of
    // the previous minute.
    EXPECT_EQ(kit::formatDate(*t + 0.75, "ss", "en_US"), "00");
    EXPECT_EQ(kit::formatDate(*t + 1.25, "ss", "en_US"), "01");
    EXPECT_EQ(kit::formatDate(*t + 1.25, "ss.SSS", "en_US"), "01.250");
    EXPECT_EQ(kit::formatDate(*t + 1.75, "ss.SSS", "en_US"), "01.750");
    // The pattern letter A gives milliseconds in the day: 1.75 seconds becomes 1750.
    EXPECT_EQ(kit::formatDate(*t + 1.75, "A", "en_US"), "1750");
    EXPECT_EQ(kit::formatDate(*t + 1.5, "A", "en_US"), "1500");
    EXPECT_EQ(kit::formatDate(*t - 0.5, "ss", "en_US"), "59");
}

TEST_F(CoreStoreTest, ResourcesAreFoundWithOrWithoutExtensionButNeverOutsideTheFolders) {
    kit::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "images");
    std::ofstream(dir.path() / "images" / "title01.png") << "x";
    kit::Paths::addResourceDir(dir.path());
    EXPECT_TRUE(kit::Paths::resource("title01", "png").has_value());
    EXPECT_TRUE(kit::Paths::resource("title01.png").has_value());
    // A name that climbs out of the added folder with .. is refused even though it resolves to a
    // path.
    EXPECT_FALSE(kit::Paths::resource("../etc/passwd").has_value());
    EXPECT_FALSE(kit::Paths::resource("nothing", "png").has_value());
}

}  // namespace
