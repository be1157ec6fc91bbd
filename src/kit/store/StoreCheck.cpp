/*
 * Examines a records store before anything is written to it, and carries what it can out of a
 * damaged one. lockStoreStart serialises starts with a flock on the store's folder. judgeStore
 * opens the file read-only, once alone and once with its log, and sorts the schema into the
 * model's tables and foreign objects. Unless the store is larger than kStoreCheckMaxBytes, it then
 * runs a quick check; on a fault it reads every reachable row of the model's tables. carryRecords
 * later writes those rows into a new store inside one transaction, keeping their keys.
 */
#include "kit/store/StoreCheck.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/file.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "kit/store/Database.h"

namespace kit::storedetail {

namespace {

Error storeCheckError(std::string description, int code) {
    Error e;
    e.description = std::move(description);
    e.code = code;
    e.domain = "SQLite";
    return e;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Extended result codes carry the primary code in the low byte, so masking with 0xff lets, for
// example, an extended corruption code count as SQLITE_CORRUPT.
bool isDamageCode(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// SQLite's own words at the end of an error of ours ("...: database disk image is malformed").
std::string sqliteWords(const std::string& description) {
    // Takes the text after the last ": ", or the whole text when there is none, so "open x: file
    // is not a database" gives "file is not a database".
    const auto colon = description.rfind(": ");
    return colon == std::string::npos ? description : description.substr(colon + 2);
}

// SQLite's report of a fault as one line, without the name of the database it is in.
std::string oneLine(std::string report) {
    // Trace: "*** in database main ***\nPage 3 is never used\n" loses the marker, skips the
    // leading newline because out is empty, turns the last newline into "; ", then trims it to
    // "Page 3 is never used".
    static constexpr std::string_view kDatabase = "*** in database main ***";
    if (const auto at = report.find(kDatabase); at != std::string::npos) report.erase(at, kDatabase.size());
    std::string out;
    for (char c : report) {
        if (c == '\n') {
            if (!out.empty() && out.back() != ' ') out += "; ";
        } else {
            out += c;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
    return out;
}

// The columns of `table` in the store, lowercased.
Result<std::vector<std::string>> columnsOf(Database& db, const std::string& table) {
    auto info = db.prepare("SELECT name FROM pragma_table_info(?)");
    if (!info) return info.error();
    if (auto st = (*info)->bind(1, Value(table)); !st) return st.error();
    std::vector<std::string> out;
    for (;;) {
        auto row = (*info)->step();
        if (!row) return row.error();
        if (!*row) break;
        out.push_back((*info)->columnText(0));
    }
    return out;
}

// Comparison ignores ASCII case, matching how SQLite treats identifiers.
bool hasColumn(const std::vector<std::string>& columns, const std::string& name) {
    return std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return sameNameIgnoringCase(c, name); });
}

// Reads every row of `table` that SQLite can still reach, in key order: where a read meets a
// damaged page, the next key that can be read is looked for past it (doubling the step, then
// halving back to the first one that reads) and reading goes on from there.
Status readReachableRows(Database& db, CarriedTable& table) {
    // Every read is keyed by "_pk" from a bound lower bound, so a read can restart just past any
    // key, and rows come in rising key order.
    std::string sql = "SELECT \"_pk\"";
    for (const auto& c : table.columns) sql += ", " + storedetail::quoted(c);
    sql += " FROM " + storedetail::quoted(table.entity) + " WHERE \"_pk\" >= ? ORDER BY \"_pk\"";
    auto made = db.prepare(sql);
    if (!made) return made.error();
    auto& stmt = **made;
    const int columnCount = static_cast<int>(table.columns.size());
    // Whether a read from `key` can start (it finds a row, or none are left).
    auto startsAt = [&](std::int64_t key) {
        (void)stmt.reset();
        return stmt.bind(1, Value(static_cast<long long>(key))).ok() && stmt.step().ok();
    };
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        (void)stmt.reset();
        if (auto st = stmt.bind(1, Value(static_cast<long long>(from))); !st) return st;
        // After each good row this becomes the key just past it, so on a failed step it names the
        // first key not yet read.
        std::int64_t failedAt = from;
        bool done = false;
        for (;;) {
            auto row = stmt.step();
            if (!row) break;
            if (!*row) {
                done = true;
                break;
            }
            std::vector<Value> values;
            values.reserve(static_cast<std::size_t>(columnCount) + 1);
            const std::int64_t key = stmt.columnInteger(0);
            values.emplace_back(static_cast<long long>(key));
            for (int i = 0; i < columnCount; ++i)
                values.push_back(stmt.column(i + 1, table.types[static_cast<std::size_t>(i)]));
            table.rows.push_back(std::move(values));
            // Stops at the largest key, because key + 1 would overflow there.
            if (key == kMax) {
                done = true;
                break;
            }
            failedAt = key + 1;
        }
        (void)stmt.reset();
        if (done) return {};
        // Keys at and past `failedAt` are unreadable up to some point: find it.
        std::int64_t unreadable = std::max<std::int64_t>(failedAt, 0);
        std::int64_t readable = 0;
        bool found = false;
        // Probes at u+1, u+3, u+7, ... Each failed probe becomes the new unreadable bound. The
        // step limit keeps unreadable + step in range, and the break keeps step * 2 from
        // overflowing. When nothing is found, the rows read so far are kept and the table ends
        // there.
        for (std::int64_t step = 1; step <= kMax - unreadable; step *= 2) {
            if (startsAt(unreadable + step)) {
                readable = unreadable + step;
                found = true;
                break;
            }
            unreadable += step;
            if (step > kMax / 2) break;
        }
        if (!found) return {};
        // Bisects between the last failing start and the first working one. Example: failedAt 10,
        // probes 11 and 13 fail, 17 reads; mid 15 reads and mid 14 fails, so reading resumes at
        // 15.
        while (readable - unreadable > 1) {
            const std::int64_t mid = unreadable + (readable - unreadable) / 2;
            (startsAt(mid) ? readable : unreadable) = mid;
        }
        from = readable;
    }
}

}  // namespace

// A path with no folder part is locked through the current folder.
Result<std::optional<OpenFile>> lockStoreStart(const std::filesystem::path& file) {
    const auto folderPath = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    auto folder = openFolder(folderPath);
    if (!folder)
        return storeCheckError("The folder of the store " + file.string() + ", " + folder.error().description,
                               SQLITE_CANTOPEN);
    // openFolder gave no folder, so no lock is taken and the caller goes on without one.
    if (!folder->has_value()) return std::optional<OpenFile>{};
    const int fd = (*folder)->fd();
    bool waited = false;
    for (;;) {
        // The first try is non-blocking, so a busy lock can reach the hook once before a blocking
        // wait; EINTR retries the same call.
        if (::flock(fd, waited ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK && !waited) {
            storeStartHook(StoreStartPoint::LockBusy);
            waited = true;
            continue;
        }
        // Any other failure is read as the file system lacking flock, and the start goes on
        // unlocked.
        return std::optional<OpenFile>{};  // no locks on this file system
    }
    return std::move(*folder);
}

namespace {

// The tables of the store open in `db`: those of the model's entities, keyed as this program keys
// them, and the names of anything else. `bad` is set when SQLite cannot read the schema.
struct StoreTables {
    // Names of schema objects that are not tables of the model's entities with a "_pk" column, of
    // any type: table, index, view or trigger.
    std::vector<std::string> foreign;
    std::vector<std::pair<const EntityDescription*, std::vector<std::string>>> ours;
};
Result<StoreTables> tablesOf(Database& db, const ManagedObjectModel& model, std::string& bad) {
    StoreTables out;
    // Reading sqlite_master is the first real read of the file, so a damaged header or a
    // non-database shows up here.
    auto objects = db.prepare("SELECT type, name FROM sqlite_master ORDER BY rowid");
    if (!objects) return objects.error();
    for (;;) {
        auto row = (*objects)->step();
        if (!row) {
            // Damage is reported through `bad` with a successful result, so the caller can tell a
            // bad file from an I/O or API error.
            if (!isDamageCode(row.error().code)) return row.error();
            bad = "is not an SQLite database (" + sqliteWords(row.error().description) + ")";
            return out;
        }
        if (!*row) break;
        const auto type = (*objects)->columnText(0), name = (*objects)->columnText(1);
        // SQLite's own internal objects are never counted as foreign.
        if (name.rfind("sqlite_", 0) == 0) continue;
        const EntityDescription* entity = nullptr;
        for (const auto& e : model.entities())
            if (sameNameIgnoringCase(e.name, name)) entity = &e;
        if (type == "table" && entity) {
            auto columns = columnsOf(db, name);
            if (!columns) return columns.error();
            if (hasColumn(*columns, "_pk")) {
                out.ours.emplace_back(entity, std::move(*columns));
                continue;
            }
        }
        out.foreign.push_back(name);
    }
    if (!out.foreign.empty()) {
        std::string names;
        // At most five names are listed, then ", ..." follows.
        for (std::size_t i = 0; i < out.foreign.size() && i < 5; ++i) names += (i ? ", " : "") + out.foreign[i];
        if (out.foreign.size() > 5) names += ", ...";
        bad = "is another program's database (it holds " + names + "), not this program's store";
    }
    return out;
}

}  // namespace

Result<StoreVerdict> judgeStore(const std::filesystem::path& file, const ManagedObjectModel& model, bool withLog) {
    StoreVerdict verdict;
    // The file alone first (nothing is made beside it); with a log, again with the log's commits,
    // once the file alone looks like this program's.
    std::shared_ptr<Database> db;
    StoreTables tables;
    // The second pass runs only when a log is wanted and the first pass found nothing wrong. It
    // replaces `db` and `tables`, so the checks below see the store with the log's commits.
    for (const bool log : {false, true}) {
        if (log && !withLog) break;
        auto opened = Database::openToInspect(file, log);
        if (!opened) {
            // A damaged or non-database file on open is a verdict, not an error.
            if (!isDamageCode(opened.error().code)) return opened.error();
            verdict.bad = "is not an SQLite database (" + sqliteWords(opened.error().description) + ")";
            return verdict;
        }
        db = *opened;
        auto found = tablesOf(*db, model, verdict.bad);
        if (!found) return found.error();
        if (!verdict.bad.empty()) return verdict;
        tables = std::move(*found);
    }
    // Whether it is sound, page by page (the first fault is enough), unless it is large.
    std::uint64_t bytes = 0;
    {
        auto size = db->prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
        if (!size) return size.error();
        auto row = (*size)->step();
        // If the size query returns no row, bytes stays 0 and the page check runs anyway.
        if (row && *row) bytes = static_cast<std::uint64_t>((*size)->columnInteger(0));
    }
    if (bytes > kStoreCheckMaxBytes) return verdict;
    std::string fault;
    {
        // quick_check(1) stops at the first fault, so at most one report comes back; "ok" means
        // none.
        auto check = db->prepare("PRAGMA quick_check(1)");
        if (!check) return check.error();
        auto row = (*check)->step();
        if (!row) {
            if (!isDamageCode(row.error().code)) return row.error();
            fault = sqliteWords(row.error().description);
        } else if (*row && (*check)->columnText(0) != "ok") {
            fault = oneLine((*check)->columnText(0));
        }
    }
    if (fault.empty()) return verdict;
    verdict.damaged = true;
    verdict.bad = "is damaged (" + fault + ")";
    for (const auto& [entity, columns] : tables.ours) {
        CarriedTable table;
        table.entity = entity->name;
        // Only attributes that exist as columns in the damaged file are read, in the model's
        // order, each with its model type so values come back typed.
        for (const auto& a : entity->attributes) {
            if (!hasColumn(columns, a.name)) continue;
            table.columns.push_back(a.name);
            table.types.push_back(a.type);
        }
        if (auto st = readReachableRows(*db, table); !st) return st.error();
        verdict.carried.push_back(std::move(table));
    }
    return verdict;
}

// Each row must hold the key followed by one value per column, the shape readReachableRows builds.
// The count covers every row of every table.
Result<std::size_t> carryRecords(Database& db, const std::vector<CarriedTable>& tables) {
    std::size_t count = 0;
    // IMMEDIATE takes the write lock at once, so no other writer can start between the inserts.
    if (auto st = db.exec("BEGIN IMMEDIATE"); !st) return st.error();
    // Each early return goes through this, so an error leaves nothing half-written.
    auto failed = [&](Error e) {
        (void)db.exec("ROLLBACK");
        return e;
    };
    for (const auto& table : tables) {
        // A table with no rows gets no statement prepared for it.
        if (table.rows.empty()) continue;
        std::string names = "\"_pk\"", marks = "?";
        for (const auto& c : table.columns) {
            names += ", " + storedetail::quoted(c);
            marks += ", ?";
        }
        auto insert =
            db.prepare(fmt::format("INSERT INTO {} ({}) VALUES ({})", storedetail::quoted(table.entity), names, marks));
        if (!insert) return failed(insert.error());
        for (const auto& row : table.rows) {
            (void)(*insert)->reset();
            for (std::size_t i = 0; i < row.size(); ++i)
                if (auto st = (*insert)->bind(static_cast<int>(i) + 1, row[i]); !st) return failed(st.error());
            if (auto r = (*insert)->step(); !r) return failed(r.error());
            ++count;
        }
    }
    if (auto st = db.exec("COMMIT"); !st) return failed(st.error());
    return count;
}

}  // namespace kit::storedetail
