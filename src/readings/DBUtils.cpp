/*
 * Keeps one process-wide database connection in g_db and reads card rows through it. openDatabase
 * drops any previous connection before opening. A failed open therefore leaves no connection and
 * stores its text in g_openError. In that state cardRows logs that text once per requested number
 * and returns no rows. Callers open before reading, and closing then opening again can repeat any
 * number of times.
 */
#include "readings/DBUtils.h"

#include <memory>

#include "kit/core/Console.h"
#include "kit/core/Fatal.h"
#include "kit/core/Paths.h"
#include "kit/store/ResourceDatabase.h"

namespace {
std::shared_ptr<kit::ResourceDatabase> g_db;
// Reported by cardRows while g_db is null. It holds the text of the latest failed open, or this
// text when no open has failed.
std::string g_openError = "no database connection";
}  // namespace

void DBUtils::openDatabase() {
    // The static resolves the resource path once per process, and later calls reuse it.
    static const auto file = kit::Paths::resource("TAROTREADER", "sqlite");
    if (!file) kit::fatal("The card database TAROTREADER.sqlite is missing from the application's resources");
    openDatabase(*file);
}

void DBUtils::openDatabase(const std::filesystem::path& file) {
    kit::Console::shared().log(file.string());
    // The reset comes first so that a failed open leaves no earlier connection in place.
    g_db.reset();
    auto db = kit::ResourceDatabase::open(file);
    if (!db) {
        g_openError = db.error().description;
        kit::Console::shared().log("Error opening SQL Connection");
        kit::Console::shared().log(g_openError);
        return;
    }
    g_db = std::move(*db);
}

void DBUtils::closeDatabase() {
    g_db.reset();
}

bool DBUtils::isOpen() {
    return g_db != nullptr;
}

std::vector<CardRow> DBUtils::cardRows(const std::vector<std::int64_t>& ids) {
    std::vector<CardRow> rows;
    auto& console = kit::Console::shared();
    // ?1 is bound to the number as text, and LIKE is given no wildcards. The columns are then
    // taken by position, 0 to 2, as id, name and image, so the table's column order matters.
    const std::string sql = "SELECT DISTINCT * from " + CardTable::name + " where " + CardTable::cardId + " like ?1";
    if (!g_db) {
        for (size_t i = 0; i < ids.size(); ++i) console.log("Error preparing SQL Query Statement: " + g_openError);
        return rows;
    }
    // One statement, run once per number with the number bound.
    auto stmt = g_db->prepare(sql);
    if (!stmt) {
        for (size_t i = 0; i < ids.size(); ++i)
            console.log("Error preparing SQL Query Statement: " + g_db->errorMessage());
        return rows;
    }
    for (std::int64_t id : ids) {
        // Resetting lets the one prepared statement run again for the next number. Its result is
        // ignored.
        [[maybe_unused]] auto ready = (*stmt)->reset();
        if (auto st = (*stmt)->bind(1, std::to_string(id)); !st) {
            console.log("Error preparing SQL Query Statement: " + g_db->errorMessage());
            // A failed bind skips only this number, and the others are still read.
            continue;
        }
        for (;;) {
            auto step = (*stmt)->step();
            if (!step) {
                console.log("Error reading SQL Query Statement: " + g_db->errorMessage());
                break;
            }
            // A false step means there are no more rows. One number can therefore give zero rows
            // or several.
            if (!*step) break;
            rows.push_back(CardRow{{CardTable::cardId, (*stmt)->columnText(0)},
                                   {CardTable::cardName, (*stmt)->columnText(1)},
                                   {CardTable::cardImage, (*stmt)->columnText(2)}});
        }
    }
    return rows;
}
