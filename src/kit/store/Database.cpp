#include "kit/store/Database.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

#include "kit/core/Files.h"

namespace kit::storedetail {

namespace {

Error makeError(std::string description, int code = 0) {
    Error e;
    e.description = std::move(description);
    e.code = code;
    e.domain = "SQLite";
    return e;
}

// How long a connection waits for another writer to let go, in milliseconds.
std::atomic<int> g_busyTimeoutMs{Database::kDefaultBusyTimeoutSeconds * 1000};

// An error of the connection `db` (may be null) with SQLite's code. Where the file system's own
// error was a full disk or an exhausted quota, SQLite may still call it "disk I/O error" (its
// shared-memory file, say): the code becomes SQLITE_FULL and the text names the cause.
Error connectionError(sqlite3* db, std::string description, int code) {
    const int primary = code & 0xff;
    const int sys = db && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN)
                        ? sqlite3_system_errno(db)
                        : 0;
    if (sys == ENOSPC || sys == EDQUOT) {
        description += fmt::format(" ({})", std::strerror(sys));
        code = SQLITE_FULL;
    }
    return makeError(std::move(description), code);
}

bool isBusy(int code) {
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// "database is locked" says neither which file nor for how long.
Error lockedError(const std::filesystem::path& file, int code) {
    return makeError(fmt::format("The store {} is locked by another program (still locked after {:g} s); close the "
                                 "other program and try again",
                                 file.string(), g_busyTimeoutMs.load() / 1000.0),
                     code);
}

// What is in place of a file that is not a regular one, after its name ("is not a regular file
// (a FIFO)").
std::string notRegularText(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a database file";
    if (S_ISFIFO(mode)) return "is not a regular file (a FIFO)";
    if (S_ISSOCK(mode)) return "is not a regular file (a socket)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is not a regular file (a device)";
    return "is not a regular file";
}

// Whether the first bytes of a file are SQLite's header: its text, a page size SQLite can have and
// its fixed payload fractions.
bool isSqliteHeader(const std::array<unsigned char, 100>& head) {
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    if (std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) return false;
    const unsigned pageSize = (static_cast<unsigned>(head[16]) << 8) | head[17];
    const bool pageSizeOk = pageSize == 1 || (pageSize >= 512 && pageSize <= 32768 && (pageSize & (pageSize - 1)) == 0);
    return pageSizeOk && head[21] == 64 && head[22] == 32 && head[23] == 32;
}

StoreFileKind unusable(std::string description) {
    StoreFileKind k;
    k.is = StoreFileKind::Is::Unusable;
    k.error = makeError(std::move(description), SQLITE_CANTOPEN);
    return k;
}

StoreFileKind notAStore(std::string why) {
    StoreFileKind k;
    k.is = StoreFileKind::Is::NotAStore;
    k.why = std::move(why);
    return k;
}

// Whether this process may read and write `file` (the effective ids; a read-only file system
// refuses writing whoever asks).
int accessError(const std::filesystem::path& file, int mode) {
    return ::faccessat(AT_FDCWD, file.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// `noun` (the store, its log or its index) at `file`, of which `lstat` found nothing or a link.
// Nothing there: SQLite makes it, in a folder that must take it. A link to nothing: SQLite makes
// the file the links lead to, whose folder must exist (a link into a disk that is not mounted
// says so, and nothing is made in its place).
StoreFileKind inspectMissing(const std::filesystem::path& file, const std::string& noun) {
    namespace fs = std::filesystem;
    fs::path end = file;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(end, ec))) break;
        if (hops == 40) return notAStore("is a link that leads round in a loop");
        auto next = fs::read_symlink(end, ec);
        if (ec) return unusable(noun + " " + file.string() + " cannot be read (" + ec.message() + ")");
        end = next.is_absolute() ? next : end.parent_path() / next;
    }
    const fs::path folder = end.has_parent_path() ? end.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        if (end == file) return {};  // the store's own folder, made when the store is opened
        return unusable(noun + " " + file.string() + " is a link to " + end.string() + ", whose folder does not exist");
    }
    if (const int err = accessError(folder, W_OK | X_OK))
        return unusable(noun + " " + file.string() + " cannot be made: its folder " + folder.string() +
                        " cannot be written (" + std::strerror(err) + ")");
    return {};
}

StoreFileKind inspect(const std::filesystem::path& file, const std::string& noun, bool readHeader) {
    // Opened as any file the program did not just write: by the kit's link rule (another user's
    // link, at any part, is refused), without waiting, checked on the open descriptor; SQLite reads
    // the rest itself. What is no regular file is looked at below.
    auto opened = openRegularFile(file, std::numeric_limits<std::uint64_t>::max());
    if (!opened && (opened.error().code == EPERM || opened.error().code == kFolderOthersCanChange))
        return unusable(noun + " " + opened.error().description + "; it is left as it is");
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return inspectMissing(file, noun);
        return unusable(noun + " " + file.string() + " cannot be read (" + std::strerror(errno) + ")");
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return inspectMissing(file, noun);
        if (errno == ELOOP) return notAStore("is a link that leads round in a loop");
        return unusable(noun + " " + file.string() + " cannot be read (" + std::strerror(errno) + ")");
    }
    // Setting a link aside sets aside what it leads to (moveAside), and what is no regular file at
    // the end of a link is not this program's to move (a device, someone's folder).
    if (!S_ISREG(st.st_mode) && link) {
        std::error_code ec;
        return unusable(noun + " " + file.string() + " is a link to " +
                        std::filesystem::read_symlink(file, ec).string() + ", which " + notRegularText(st.st_mode) +
                        "; it is left as it is");
    }
    // Which file this is: the one open, where it was opened.
    auto identified = [&](StoreFileKind k) {
        struct stat id = st;
        if (opened && opened->has_value()) (void)::fstat((*opened)->fd(), &id);
        k.device = id.st_dev;
        k.inode = id.st_ino;
        return k;
    };
    if (!S_ISREG(st.st_mode)) return identified(notAStore(notRegularText(st.st_mode)));
    if (!opened) return unusable(noun + " " + opened.error().description + "; it is left as it is");
    if (!opened->has_value()) return inspectMissing(file, noun);  // gone since
    if (readHeader && (*opened)->size() > 0) {
        std::array<unsigned char, 100> head{};
        ssize_t got = 0;
        while (got < static_cast<ssize_t>(head.size())) {
            const ssize_t n =
                ::pread((*opened)->fd(), head.data() + got, head.size() - static_cast<std::size_t>(got), got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                return unusable(noun + " " + file.string() + " cannot be read (" + std::strerror(errno) +
                                "); it is left as it is");
            if (n == 0) break;
            got += n;
        }
        if (got != static_cast<ssize_t>(head.size()) || !isSqliteHeader(head))
            return identified(notAStore("is not an SQLite database"));
    }
    if (const int err = accessError(file, R_OK | W_OK))
        return unusable(noun + " " + file.string() + " cannot be written (" + std::strerror(err) +
                        "); it is left as it is");
    StoreFileKind k;
    k.is = StoreFileKind::Is::Usable;
    return identified(k);
}

std::mutex g_startHookMutex;
std::function<void(StoreStartPoint)> g_startHook;

}  // namespace

void setStoreStartHook(std::function<void(StoreStartPoint)> hook) {
    std::lock_guard<std::mutex> lock(g_startHookMutex);
    g_startHook = std::move(hook);
}

void storeStartHook(StoreStartPoint point) {
    std::function<void(StoreStartPoint)> hook;
    {
        std::lock_guard<std::mutex> lock(g_startHookMutex);
        hook = g_startHook;
    }
    if (hook) hook(point);
}

std::filesystem::path sqliteFileName(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    fs::path end = file;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(end, ec))) break;
        auto next = fs::read_symlink(end, ec);
        if (ec) break;
        end = next.is_absolute() ? next : end.parent_path() / next;
    }
    const fs::path folder = end.has_parent_path() ? end.parent_path() : fs::path(".");
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return end;
    return fs::path(resolved) / end.filename();
}

Status makeStoreFolder(const std::filesystem::path& file) {
    if (!file.has_parent_path()) return {};
    auto made = createFolders(file.parent_path());
    if (made) return {};
    const int err = made.error().code;
    return makeError(
        "The folder " + file.parent_path().string() + " of the store " + file.string() +
            " cannot be created: " + (err > 0 ? std::string(std::strerror(err)) : made.error().description),
        err == ENOSPC || err == EDQUOT ? SQLITE_FULL : SQLITE_CANTOPEN);
}

std::string storeFileNoun(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    auto endsWith = [&](const char* end) {
        const std::size_t n = std::strlen(end);
        return name.size() >= n && name.compare(name.size() - n, n, end) == 0;
    };
    if (endsWith("-wal")) return "The store's write-ahead log";
    if (endsWith("-shm")) return "The store's shared-memory index";
    if (endsWith("-journal")) return "The store's rollback journal";
    return "The store";
}

StoreFileKind inspectStoreFile(const std::filesystem::path& file) {
    return inspect(file, "The store", true);
}

StoreFileKind inspectStoreCompanion(const std::filesystem::path& file) {
    return inspect(file, storeFileNoun(file), false);
}

std::string quoted(const std::string& identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// ---- Statement ----

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Status Statement::bind(int index, const Value& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
        case Value::Type::Null:
            rc = sqlite3_bind_null(m_stmt, index);
            break;
        case Value::Type::Bool:
            rc = sqlite3_bind_int64(m_stmt, index, value.asBool() ? 1 : 0);
            break;
        case Value::Type::Integer:
            rc = sqlite3_bind_int64(m_stmt, index, value.asInteger());
            break;
        case Value::Type::Double:
            rc = sqlite3_bind_double(m_stmt, index, value.asDouble());
            break;
        case Value::Type::String: {
            const std::string& s = value.asString();
            rc = sqlite3_bind_text64(m_stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default:
            return makeError("A value of this kind cannot be stored in a record");
    }
    if (rc != SQLITE_OK) return m_db.error("Binding a value failed");
    return {};
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return m_db.error("Running a statement failed");
}

Status Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    return {};
}

std::int64_t Statement::columnInteger(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::columnText(int column) const {
    const auto* text = sqlite3_column_text(m_stmt, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

Value Statement::column(int column, AttributeType type) const {
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return Value();
    switch (type) {
        case AttributeType::Int16:
        case AttributeType::Int32:
        case AttributeType::Int64:
            return Value(static_cast<long long>(sqlite3_column_int64(m_stmt, column)));
        case AttributeType::Bool:
            return Value(sqlite3_column_int64(m_stmt, column) != 0);
        case AttributeType::Double:
            return Value(sqlite3_column_double(m_stmt, column));
        case AttributeType::String:
            return Value(columnText(column));
    }
    return Value();
}

// ---- Database ----

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& file) {
    const auto kind = inspectStoreFile(file);
    if (kind.is == StoreFileKind::Is::Unusable) return kind.error;
    if (kind.is == StoreFileKind::Is::NotAStore)
        return makeError("The store " + file.string() + " " + kind.why + "; it was left as it is", SQLITE_NOTADB);
    // Its folders are made by the kit's link rule: never through another user's link.
    if (auto made = makeStoreFolder(file); !made) return made.error();
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        auto e = connectionError(raw, "The store " + file.string() + " cannot be opened: " + msg, rc);
        sqlite3_close(raw);
        return e;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, g_busyTimeoutMs.load());
    std::shared_ptr<Database> db(new Database(raw, file));
    // Reading the schema makes SQLite check the file before anything is written to it.
    if (auto st = db->exec("SELECT count(*) FROM sqlite_master"); !st) {
        if (isBusy(st.error().code)) return lockedError(file, st.error().code);
        return makeError("The store " + file.string() + " cannot be read: " + st.error().description, st.error().code);
    }
    // SQLite's own errors from here on name no file.
    auto named = [&](Error e) {
        if (isBusy(e.code)) return lockedError(file, e.code);
        e.description = "The store " + file.string() + " cannot be opened: " + e.description;
        return e;
    };
    auto wal = db->prepare("PRAGMA journal_mode=WAL");
    if (!wal) return named(wal.error());
    if (auto r = (*wal)->step(); !r) return named(r.error());
    // Room for a large store's pages (taken only as they are read): counting or listing 100 000
    // records then reads memory, not the file, every time. With the write-ahead log, NORMAL
    // syncs at checkpoints rather than at every commit: the file stays consistent whatever
    // happens, and only a power cut or system crash can lose the last commits (a crash of the
    // program loses none).
    if (auto st = db->exec("PRAGMA cache_size = -32768; PRAGMA synchronous = NORMAL"); !st) return named(st.error());
    return db;
}

namespace {
// `file` as an SQLite URI naming it as it is ("file://localhost" and the absolute path, with the
// characters a URI gives a meaning to written as %HH), with `query` after it.
std::string sqliteFileUri(const std::filesystem::path& file, const std::string& query) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    if (ec) absolute = file;
    std::string uri = "file://localhost";
    if (absolute.native().empty() || absolute.native()[0] != '/') uri += '/';
    for (unsigned char c : absolute.native()) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7f)
            uri += fmt::format("%{:02X}", c);
        else
            uri += static_cast<char>(c);
    }
    return uri + "?" + query;
}
}  // namespace

Result<std::shared_ptr<Database>> Database::openReadOnly(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return makeError("The database " + file.string() + " does not exist", SQLITE_CANTOPEN);
    }
    sqlite3* raw = nullptr;
    // Immutable: nothing changes the file while it is open (a resource), so SQLite takes no file
    // locks and never looks for another writer's changes; one thread at a time uses a connection,
    // so it takes no connection mutex either. About a fifth of an open-and-read's time.
    int rc = sqlite3_open_v2(sqliteFileUri(file, "immutable=1").c_str(), &raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    // Reading the schema checks the file now (it is not an SQLite database, say); the schema
    // stays cached for the statements that follow.
    if (rc == SQLITE_OK) rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        sqlite3_close(raw);
        return makeError("The database " + file.string() + " cannot be opened: " + msg, rc);
    }
    sqlite3_extended_result_codes(raw, 1);
    return std::shared_ptr<Database>(new Database(raw, file));
}

Result<std::shared_ptr<Database>> Database::openToInspect(const std::filesystem::path& file, bool withLog) {
    sqlite3* raw = nullptr;
    // Without a log, immutable: SQLite reads the file alone and makes nothing beside it. With one,
    // read-only: the log's commits are read, never played into the file nor removed.
    int rc = sqlite3_open_v2(sqliteFileUri(file, withLog ? "mode=ro" : "immutable=1").c_str(), &raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(raw, 1);
        sqlite3_busy_timeout(raw, g_busyTimeoutMs.load());
        rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const int code = raw ? sqlite3_extended_errcode(raw) : rc;
        std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        if (isBusy(code)) {
            sqlite3_close(raw);
            return lockedError(file, code);
        }
        auto e = connectionError(raw, "The store " + file.string() + " cannot be read: " + msg, code);
        sqlite3_close(raw);
        return e;
    }
    return std::shared_ptr<Database>(new Database(raw, file));
}

std::string Database::errorMessage() const {
    return sqlite3_errmsg(m_db);
}

Database::~Database() {
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

Status Database::exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        if (isBusy(sqlite3_extended_errcode(m_db))) return lockedError(m_path, sqlite3_extended_errcode(m_db));
        return connectionError(m_db, msg, sqlite3_extended_errcode(m_db));
    }
    return {};
}

Result<std::unique_ptr<Statement>> Database::prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return error("Preparing a statement failed");
    }
    return std::unique_ptr<Statement>(new Statement(*this, stmt));
}

Result<Statement*> Database::cached(const std::string& sql) {
    auto& slot = m_cache[sql];
    if (!slot) {
        auto made = prepare(sql);
        if (!made) {
            m_cache.erase(sql);
            return made.error();
        }
        slot = std::move(*made);
    }
    (void)slot->reset();
    return slot.get();
}

std::int64_t Database::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const {
    return sqlite3_changes(m_db);
}

Error Database::error(const std::string& what) const {
    if (isBusy(sqlite3_extended_errcode(m_db))) {
        auto e = lockedError(m_path, sqlite3_extended_errcode(m_db));
        e.description = what + ": " + e.description;
        return e;
    }
    return connectionError(m_db, what + ": " + sqlite3_errmsg(m_db), sqlite3_extended_errcode(m_db));
}

void Database::setBusyTimeout(double seconds) {
    g_busyTimeoutMs = static_cast<int>(std::clamp(seconds, 0.0, 3600.0) * 1000);
}

}  // namespace kit::storedetail
