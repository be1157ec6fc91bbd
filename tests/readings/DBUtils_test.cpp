/*
 * Tests the card database helper against the packaged SQLite deck and against small databases
 * built on the fly with the raw SQLite API. DBUtils holds one shared connection: openDatabase
 * opens or replaces it, cardRows reads TAROT_CARD_TABLE rows for a list of ids as column-to-text
 * maps, and closeDatabase, run in TearDown, drops it so no test inherits another's connection.
 * File bytes are compared before and after reading to show the database file is never written, and
 * console lines show which failures are reported.
 */
#include "readings/DBUtils.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/gfx/Image.h"

namespace fs = std::filesystem;

namespace {

// Reads a whole file as bytes so a test can compare it before and after use.
std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DBUtilsTest : public kit::test::KitTest {
protected:
    void TearDown() override {
        DBUtils::closeDatabase();
        KitTest::TearDown();
    }
    // Always writes to the same cards.sqlite in the test's home folder, so a second call alters
    // the file made by the first.
    fs::path makeDb(const std::string& sql) {
        fs::path p = home() / "cards.sqlite";
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        return p;
    }
};

// Rows come back in the order of the ids asked, not table order, each with its three columns as
// text. Opening with no argument uses the packaged resource and logs its path. The file must stay
// byte-identical and leave no journal or WAL file beside it, so the connection only reads.
TEST_F(DBUtilsTest, ShippedDatabaseGivesRowsInTheOrderAskedAndStaysUnchanged) {
    auto file = kit::Paths::resource("TAROTREADER", "sqlite");
    ASSERT_TRUE(file.has_value());
    const std::string before = fileBytes(*file);
    DBUtils::openDatabase();
    auto rows = DBUtils::cardRows({0, 78, 5});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("CARD_ID"), "0");
    EXPECT_EQ(rows[0].at("CARD_NAME"), "The Fool");
    EXPECT_EQ(rows[1].at("CARD_ID"), "78");
    EXPECT_EQ(rows[2].at("CARD_ID"), "5");
    EXPECT_EQ(rows[2].size(), 3u);
    EXPECT_TRUE(consoleHas(file->string()));
    // A second opening replaces the connection and reads the same.
    DBUtils::openDatabase();
    EXPECT_EQ(DBUtils::cardRows({0, 78, 5}), rows);
    EXPECT_EQ(fileBytes(*file), before);
    EXPECT_FALSE(fs::exists(file->string() + "-journal"));
    EXPECT_FALSE(fs::exists(file->string() + "-wal"));
}

TEST_F(DBUtilsTest, MissingRowsTableAndNullColumns) {
    auto p = makeDb(
        "CREATE TABLE TAROT_CARD_TABLE (CARD_ID INTEGER, CARD_NAME TEXT, CARD_IMAGE TEXT);"
        "INSERT INTO TAROT_CARD_TABLE VALUES (1, 'One', 'img1'), (2, NULL, NULL);");
    const std::string before = fileBytes(p);
    DBUtils::openDatabase(p);
    // The id with no row (9) is skipped, so three ids give two rows; NULL columns read as empty
    // strings.
    auto rows = DBUtils::cardRows({1, 9, 2});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("CARD_NAME"), "One");
    EXPECT_EQ(rows[1].at("CARD_ID"), "2");
    EXPECT_EQ(rows[1].at("CARD_NAME"), "");
    EXPECT_EQ(rows[1].at("CARD_IMAGE"), "");
    // A number is bound, never pasted into the query.
    EXPECT_TRUE(DBUtils::cardRows({-1}).empty());
    EXPECT_EQ(fileBytes(p), before);

    // After dropping the table, the test expects exactly two copies of the prepare error in the
    // console for this call with two ids, and no rows.
    auto noTable = makeDb("DROP TABLE TAROT_CARD_TABLE; CREATE TABLE other (x);");
    DBUtils::openDatabase(noTable);
    EXPECT_TRUE(DBUtils::cardRows({1, 2}).empty());
    auto lines = kit::Console::shared().lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "Error preparing SQL Query Statement: no such table: TAROT_CARD_TABLE"),
        2);
}

// The file is handed to SQLite as a URI: a name with the characters a URI gives a meaning to, or
// a relative path, still names that file, and only that file.
TEST_F(DBUtilsTest, FileNamesWithUriCharactersOpenTheirOwnFile) {
    auto made = makeDb(
        "CREATE TABLE TAROT_CARD_TABLE (CARD_ID INTEGER, CARD_NAME TEXT, CARD_IMAGE TEXT);"
        "INSERT INTO TAROT_CARD_TABLE VALUES (7, 'Seven', 'img7');");
    // What "cards?..." or "cards#..." would name if they were not encoded: a database of its own.
    const fs::path decoy = home() / "cards";
    fs::copy_file(made, decoy);
    sqlite3* db = nullptr;
    sqlite3_open(decoy.c_str(), &db);
    // The decoy's card is renamed "Decoy", so reading "Seven" below proves the file with the full
    // name was opened, not the decoy.
    sqlite3_exec(db, "UPDATE TAROT_CARD_TABLE SET CARD_NAME = 'Decoy'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The names hold a query mark, a fragment mark, percent escapes with a space, and a non-ASCII
    // letter; each copy is opened, read, checked unchanged and closed before the next.
    for (const std::string name : {"cards?mode=rw.sqlite", "cards#x.sqlite", "cards%3F %41.sqlite", "cärds.sqlite"}) {
        SCOPED_TRACE(name);
        const fs::path p = home() / name;
        fs::copy_file(made, p, fs::copy_options::overwrite_existing);
        const std::string before = fileBytes(p);
        DBUtils::openDatabase(p);
        ASSERT_TRUE(DBUtils::isOpen());
        auto rows = DBUtils::cardRows({7});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at("CARD_NAME"), "Seven");
        EXPECT_EQ(fileBytes(p), before);
        DBUtils::closeDatabase();
    }
    // A relative path, from the folder it is relative to.
    const fs::path cwd = fs::current_path();
    // The working folder is changed only for the opening and restored before reading, so the
    // connection must stay tied to the file as resolved when it was opened.
    fs::current_path(home());
    DBUtils::openDatabase("cards#x.sqlite");
    fs::current_path(cwd);
    auto rows = DBUtils::cardRows({7});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("CARD_NAME"), "Seven");
}

// Opening a missing file logs an error, leaves no connection and must not create the file; a text
// file that is not a database is refused as well and its bytes are left as they were.
TEST_F(DBUtilsTest, UnopenableFileIsReportedAndNeverCreated) {
    fs::path missing = home() / "nothing.sqlite";
    DBUtils::openDatabase(missing);
    EXPECT_TRUE(consoleHas("Error opening SQL Connection"));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(DBUtils::isOpen());
    EXPECT_TRUE(DBUtils::cardRows({1}).empty());

    fs::path notDb = home() / "text.sqlite";
    std::ofstream(notDb) << "this is not a database file at all, just some text";
    DBUtils::openDatabase(notDb);
    EXPECT_FALSE(DBUtils::isOpen());
    EXPECT_EQ(fileBytes(notDb), "this is not a database file at all, just some text");
}

// The packaged deck holds ids 0 to 78, 79 cards with distinct names, each naming a PNG face
// resource. The checked names give the order: 22 named cards (0 to 21), then suits of 14 starting
// at 22, 36, 50 and 64. Three further images the screens use must exist too.
TEST_F(DBUtilsTest, PackagedDeckHas79CardsEachWithItsFace) {
    DBUtils::openDatabase();
    std::vector<std::int64_t> ids;
    for (int i = 0; i <= 78; ++i) ids.push_back(i);
    auto rows = DBUtils::cardRows(ids);
    ASSERT_EQ(rows.size(), 79u);
    std::set<std::string> names;
    for (int i = 0; i <= 78; ++i) {
        EXPECT_EQ(rows[i].at("CARD_ID"), std::to_string(i));
        names.insert(rows[i].at("CARD_NAME"));
        EXPECT_TRUE(kit::Paths::resource(rows[i].at("CARD_IMAGE"), "png").has_value()) << rows[i].at("CARD_IMAGE");
    }
    EXPECT_EQ(names.size(), 79u);
    EXPECT_EQ(rows[0].at("CARD_NAME"), "The Fool");
    EXPECT_EQ(rows[21].at("CARD_NAME"), "The World");
    EXPECT_EQ(rows[22].at("CARD_NAME"), "Ace of Wands");
    EXPECT_EQ(rows[36].at("CARD_NAME"), "Ace of Cups");
    EXPECT_EQ(rows[50].at("CARD_NAME"), "Ace of Swords");
    EXPECT_EQ(rows[64].at("CARD_NAME"), "Ace of Coins");
    EXPECT_EQ(rows[77].at("CARD_NAME"), "King of Coins");
    for (const char* name : {"Card", "CardQ", "Back"}) EXPECT_TRUE(kit::Paths::resource(name, "png")) << name;
}

}  // namespace
