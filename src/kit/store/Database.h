#pragma once
// SQLite access for the records store (kit-internal; not for app code).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "kit/core/Result.h"
#include "kit/core/Value.h"
#include "kit/store/ManagedObjectModel.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kit::storedetail {

class Database;

// A prepared statement; values are always bound, never written into the SQL text.
class Statement {
public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds a value to parameter `index` (1-based): null, integer, double, text, bool.
    Status bind(int index, const Value& value);
    // Runs one step: true when a row is ready, false when done.
    Result<bool> step();
    Status reset();
    std::int64_t columnInteger(int column) const;
    // The column as a value of the attribute's type (null stays null).
    Value column(int column, AttributeType type) const;
    std::string columnText(int column) const;

private:
    friend class Database;
    Statement(Database& db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    Database& m_db;
    sqlite3_stmt* m_stmt;
};

class Database {
public:
    // Opens an existing SQLite file for reading and writing, or creates a new one. A file that
    // exists but is not an SQLite database is refused before SQLite touches it.
    static Result<std::shared_ptr<Database>> open(const std::filesystem::path& file);
    // Opens an existing SQLite file for reading only; never creates or changes it.
    static Result<std::shared_ptr<Database>> openReadOnly(const std::filesystem::path& file);
    // Opens the store at `file` to look at it before anything is written: read-only, its journal
    // mode left as it is, and SQLite's errors named as the store's. With `withLog` the commits of
    // its write-ahead log are read too (SQLite then keeps its shared-memory index beside it);
    // without, nothing beside it is read or made.
    static Result<std::shared_ptr<Database>> openToInspect(const std::filesystem::path& file, bool withLog);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Status exec(const std::string& sql);
    Result<std::unique_ptr<Statement>> prepare(const std::string& sql);
    // The statement for `sql`, prepared on first use and kept for the connection's life, reset
    // and without bindings. The caller resets it again when done (an unfinished statement keeps
    // its read open).
    Result<Statement*> cached(const std::string& sql);
    std::int64_t lastInsertRowid() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // The connection's last error, described for a person, with `what` in front.
    Error error(const std::string& what) const;
    // SQLite's own text for the connection's last error.
    std::string errorMessage() const;
    const std::filesystem::path& path() const { return m_path; }

    // How long a connection waits for another program writing to the same file before giving up
    // with an error that names the file (new connections; default kDefaultBusyTimeoutSeconds).
    static constexpr int kDefaultBusyTimeoutSeconds = 15;
    static void setBusyTimeout(double seconds);

private:
    Database(sqlite3* db, std::filesystem::path path) : m_db(db), m_path(std::move(path)) {}
    sqlite3* m_db;
    std::filesystem::path m_path;
    std::unordered_map<std::string, std::unique_ptr<Statement>> m_cache;
};

// What is at one of a store's names (the store, its write-ahead log "-wal", its shared-memory index
// "-shm"), decided before SQLite opens anything there: without waiting (a FIFO), through links,
// reading no more than SQLite's 100-byte header (a device or a huge sparse file is never read
// whole).
struct StoreFileKind {
    enum class Is {
        Missing,    // nothing there (or a link to nothing): SQLite makes it; its folder may be written
        Usable,     // SQLite may open it
        NotAStore,  // something else is in its place: `why` says what
        Unusable    // it cannot be opened or made here: `error` says why, naming the file
    };
    Is is = Is::Missing;
    std::string why;
    Error error;
    // Which file was looked at (device and inode, read on its open descriptor; 0 when none).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
// What a file of the store at `file` is called in messages: "The store", "The store's write-ahead
// log" ("-wal"), "The store's shared-memory index" ("-shm"), "The store's rollback journal"
// ("-journal").
std::string storeFileNoun(const std::filesystem::path& file);
// The store itself: usable when it is a regular file this process may read and write that is
// empty or starts with SQLite's header.
StoreFileKind inspectStoreFile(const std::filesystem::path& file);
// The store's write-ahead log or shared-memory index: usable when a regular file this process may
// read and write (SQLite checks what it holds).
StoreFileKind inspectStoreCompanion(const std::filesystem::path& file);

// Where SQLite keeps the file named `file`: where its links lead (SQLite resolves them, and keeps
// the log, index and journal beside the file they end at). `file` itself when nothing is there.
std::filesystem::path sqliteFileName(const std::filesystem::path& file);

// Makes the folder of the store at `file` (by the kit's link rule), with an error naming both.
Status makeStoreFolder(const std::filesystem::path& file);

// The points of a store's start a test may step in at (see setStoreStartHook).
enum class StoreStartPoint {
    LockBusy,  // another start holds the store's lock: this one waits for it
    Inspected  // the store was looked at and is about to be set aside
};
// For tests: called at each point of a store's start (empty: none).
void setStoreStartHook(std::function<void(StoreStartPoint)> hook);
void storeStartHook(StoreStartPoint point);

// "name" quoted as an SQL identifier (names are checked by the model; quoting is belt and braces).
std::string quoted(const std::string& identifier);

}  // namespace kit::storedetail
