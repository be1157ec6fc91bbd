#include "kit/store/PersistentContainer.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/store/Database.h"
#include "kit/store/StoreCheck.h"

namespace kit {

using storedetail::Database;
using storedetail::quoted;

namespace {

const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::Int16:
        case AttributeType::Int32:
        case AttributeType::Int64:
        case AttributeType::Bool:
            return "INTEGER";
        case AttributeType::Double:
            return "REAL";
        case AttributeType::String:
            return "TEXT";
    }
    return "";
}

std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Creates the tables of the model, and adds the columns of attributes that an older store lacks.
Status createSchema(Database& db, const ManagedObjectModel& model) {
    for (const auto& entity : model.entities()) {
        std::string columns = "\"_pk\" INTEGER PRIMARY KEY AUTOINCREMENT";
        for (const auto& a : entity.attributes) {
            columns += fmt::format(", {} {}", quoted(a.name), columnType(a.type));
        }
        if (auto st = db.exec(fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", quoted(entity.name), columns)); !st) {
            return st;
        }
        auto info = db.prepare("SELECT name FROM pragma_table_info(?)");
        if (!info) return info.error();
        if (auto st = (*info)->bind(1, Value(entity.name)); !st) return st;
        std::set<std::string> existing;
        for (;;) {
            auto row = (*info)->step();
            if (!row) return row.error();
            if (!*row) break;
            existing.insert(lowercased((*info)->columnText(0)));
        }
        if (!existing.count("_pk")) {
            Error e;
            e.description = fmt::format("The table {} of the store was not made for this data model", entity.name);
            e.domain = "kit.store";
            return e;
        }
        for (const auto& a : entity.attributes) {
            if (existing.count(lowercased(a.name))) continue;
            if (auto st = db.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", quoted(entity.name), quoted(a.name),
                                              columnType(a.type)));
                !st) {
                return st;
            }
        }
    }
    return {};
}

// The error of a store file that cannot be opened or made.
Error storeFileError(std::string description) {
    Error e;
    e.description = std::move(description);
    e.code = SQLITE_CANTOPEN;
    e.domain = "SQLite";
    return e;
}

// What SQLite keeps beside the file it opens for a store (`sqliteName`, links resolved): its
// write-ahead log, its shared-memory index and its rollback journal.
std::array<std::filesystem::path, 3> companionsOf(const std::filesystem::path& sqliteName) {
    auto wal = sqliteName, shm = sqliteName, journal = sqliteName;
    wal += "-wal";
    shm += "-shm";
    journal += "-journal";
    return {wal, shm, journal};
}

bool somethingAt(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 || errno != ENOENT;
}

// Whether `file` (links followed) is still the file `kind` was made of (one that could not be
// reached, a link that loops, is what it was).
bool stillTheSame(const std::filesystem::path& file, const storedetail::StoreFileKind& kind) {
    if (kind.device == 0 && kind.inode == 0) return true;
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && st.st_dev == kind.device && st.st_ino == kind.inode;
}

}  // namespace

PersistentContainer::PersistentContainer(std::string name) : PersistentContainer(std::move(name), nullptr) {}

PersistentContainer::PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model)
    : m_name(std::move(name)), m_model(std::move(model)) {
    m_storeURL = Paths::dataDir() / (m_name + ".sqlite");
}

PersistentContainer::~PersistentContainer() = default;

void PersistentContainer::loadPersistentStores(const std::function<void(std::optional<Error>)>& completion) {
    auto report = [&](std::optional<Error> error) {
        if (completion) completion(std::move(error));
    };
    if (!m_model) {
        auto model = ManagedObjectModel::named(m_name);
        if (!model) return report(model.error());
        m_model = *model;
    }
    m_setAside.clear();
    m_carried = 0;
    using Is = storedetail::StoreFileKind::Is;
    // One start at a time looks at the store and sets it aside: a second one waits, then finds
    // the store the first made.
    if (auto st = storedetail::makeStoreFolder(m_storeURL); !st) return report(st.error());
    auto lock = storedetail::lockStoreStart(m_storeURL);
    if (!lock) return report(lock.error());
    // Moves files aside together under one free number (".corrupt", ".corrupt.1"...), each where
    // SQLite keeps it, keeping what they hold.
    auto setAsideTogether = [&](const std::vector<std::pair<std::filesystem::path, std::string>>& files) -> Status {
        std::string suffix = ".corrupt";
        for (int n = 1; n < 10000; ++n) {
            const bool free = std::none_of(files.begin(), files.end(), [&](const auto& f) {
                return somethingAt(storedetail::sqliteFileName(f.first).string() + suffix);
            });
            if (free) break;
            suffix = ".corrupt." + std::to_string(n);
        }
        for (const auto& [file, why] : files) {
            auto moved = moveAside(file, suffix);
            if (!moved) {
                return storeFileError(storedetail::storeFileNoun(file) + " " + file.string() + " " + why +
                                      " and cannot be set aside (" + moved.error().description +
                                      "); it is left as it is");
            }
            m_setAside.push_back({file, *moved, why});
        }
        return {};
    };
    std::vector<storedetail::CarriedTable> carried;
    // Looks at the store's files and sets aside what is no part of a store of this program's,
    // writing nothing to any of them. False when the store was changed meanwhile (another program
    // put a file at its name): it is looked at again.
    auto check = [&]() -> Result<bool> {
        const auto sqliteName = storedetail::sqliteFileName(m_storeURL);
        const auto companions = companionsOf(sqliteName);
        const auto kind = storedetail::inspectStoreFile(m_storeURL);
        if (kind.is == Is::Unusable) return kind.error;
        std::array<storedetail::StoreFileKind, 3> companionKinds;
        for (std::size_t i = 0; i < companions.size(); ++i) {
            companionKinds[i] = storedetail::inspectStoreCompanion(companions[i]);
            if (companionKinds[i].is == Is::Unusable) return companionKinds[i].error;
        }
        std::string bad = kind.is == Is::NotAStore ? kind.why : "";
        if (bad.empty()) {
            for (std::size_t i = 0; i < companions.size(); ++i) {
                if (companionKinds[i].is != Is::NotAStore) continue;
                if (auto st = setAsideTogether({{companions[i], companionKinds[i].why}}); !st) return st.error();
            }
        }
        std::error_code ec;
        const auto storeSize = std::filesystem::file_size(m_storeURL, ec);
        const bool noStore = ec || storeSize == 0;
        if (bad.empty() && !noStore) {
            struct stat walStat {};
            const bool withLog =
                ::stat(companions[0].c_str(), &walStat) == 0 && S_ISREG(walStat.st_mode) && walStat.st_size > 0;
            auto verdict = storedetail::judgeStore(m_storeURL, *m_model, withLog);
            if (!verdict) return verdict.error();
            bad = verdict->bad;
            carried = std::move(verdict->carried);
        }
        if (!bad.empty()) {
            storedetail::storeStartHook(storedetail::StoreStartPoint::Inspected);
            // Only the file that was looked at goes aside.
            if (!stillTheSame(m_storeURL, kind)) {
                carried.clear();
                return false;
            }
            // Whatever lies beside it goes with it: SQLite would play another file's log into the
            // new store, or delete it.
            std::vector<std::pair<std::filesystem::path, std::string>> group{{m_storeURL, bad}};
            for (const auto& companion : companions)
                if (somethingAt(companion)) group.emplace_back(companion, "belongs to a file that is not a store");
            if (auto st = setAsideTogether(group); !st) return st.error();
            return true;
        }
        // SQLite deletes the log of a store that is empty or missing, and with it the commits it
        // holds (the store was emptied or removed since).
        if (noStore && std::filesystem::is_regular_file(companions[0], ec) &&
            std::filesystem::file_size(companions[0], ec) > 0 && !ec) {
            if (auto st = setAsideTogether(
                    {{companions[0], "belongs to no store (the store beside it is empty or missing)"}});
                !st)
                return st.error();
        }
        return true;
    };
    bool checked = false;
    for (int attempt = 0; attempt < 3 && !checked; ++attempt) {
        auto r = check();
        if (!r) return report(r.error());
        checked = *r;
    }
    if (!checked) {
        return report(storeFileError("The store " + m_storeURL.string() +
                                     " kept changing while it was looked at; it is left as it is"));
    }
    // Opens the store and brings its tables up to the model, with errors that name the file.
    auto openPrepared = [&]() -> Result<std::shared_ptr<Database>> {
        auto db = Database::open(m_storeURL);
        if (!db) return db.error();
        auto failed = [&](Error e) {
            (void)(*db)->exec("ROLLBACK");
            e.description = "The store " + m_storeURL.string() + " cannot be prepared: " + e.description;
            return e;
        };
        if (auto st = (*db)->exec("BEGIN IMMEDIATE"); !st) return failed(st.error());
        if (auto st = createSchema(**db, *m_model); !st) return failed(st.error());
        if (auto st = (*db)->exec("COMMIT"); !st) return failed(st.error());
        return db;
    };
    auto db = openPrepared();
    if (!db) return report(db.error());
    if (!carried.empty() && !m_setAside.empty()) {
        // The records of the damaged store that could be read go into the new one.
        auto count = storedetail::carryRecords(**db, carried);
        if (!count) {
            auto e = count.error();
            e.description =
                "The store " + m_storeURL.string() + " cannot take the records of the damaged one: " + e.description;
            return report(e);
        }
        m_carried = *count;
        m_setAside.front().why +=
            fmt::format("; the {} record{} that could still be read {} carried into the new store", m_carried,
                        m_carried == 1 ? "" : "s", m_carried == 1 ? "was" : "were");
    }
    m_db = *db;
    if (m_viewContext) {
        m_viewContext->attach(m_model, m_db);
    }
    report(std::nullopt);
}

bool PersistentContainer::isDiskFull(const Error& error) {
    return error.domain == "SQLite" && (error.code & 0xff) == SQLITE_FULL;
}

bool PersistentContainer::isStoreFileError(const Error& error) {
    return error.domain == "SQLite" || error.domain == "kit.store";
}

std::string PersistentContainer::SetAsideFile::description() const {
    return storedetail::storeFileNoun(file) + " " + file.string() + " " + why + "; it was kept as " + aside.string();
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::viewContext() {
    if (!m_viewContext) m_viewContext = std::make_shared<ManagedObjectContext>(m_model, m_db);
    return m_viewContext;
}

}  // namespace kit
