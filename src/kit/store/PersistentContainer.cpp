#include "kit/store/PersistentContainer.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/store/Database.h"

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

// What SQLite keeps beside a store: its write-ahead log and its shared-memory index.
std::array<std::filesystem::path, 2> companionsOf(const std::filesystem::path& store) {
    auto wal = store, shm = store;
    wal += "-wal";
    shm += "-shm";
    return {wal, shm};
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
    // Moves a file that is no part of a store aside under a free name, keeping what it holds.
    auto setAsideOne = [&](const std::filesystem::path& file, const std::string& why) -> Status {
        auto moved = moveAside(file, ".corrupt");
        if (!moved) {
            return storeFileError(storedetail::storeFileNoun(file) + " " + file.string() + " " + why +
                                  " and cannot be set aside (" + moved.error().description + "); it is left as it is");
        }
        m_setAside.push_back({file, *moved, why});
        return {};
    };
    // A store that is none goes with whatever lies beside it: SQLite would play another file's log
    // into the new store, or delete it.
    auto setAsideStore = [&](const std::string& why) -> Status {
        if (auto st = setAsideOne(m_storeURL, why); !st) return st;
        for (const auto& companion : companionsOf(m_storeURL)) {
            std::error_code ec;
            if (!std::filesystem::exists(std::filesystem::symlink_status(companion, ec))) continue;
            if (auto st = setAsideOne(companion, "belongs to a file that is not a store"); !st) return st;
        }
        return {};
    };
    using Is = storedetail::StoreFileKind::Is;
    const auto kind = storedetail::inspectStoreFile(m_storeURL);
    if (kind.is == Is::Unusable) return report(kind.error);
    if (kind.is == Is::NotAStore) {
        if (auto st = setAsideStore(kind.why); !st) return report(st.error());
    }
    for (const auto& companion : companionsOf(m_storeURL)) {
        const auto k = storedetail::inspectStoreCompanion(companion);
        if (k.is == Is::Unusable) return report(k.error);
        if (k.is == Is::NotAStore) {
            if (auto st = setAsideOne(companion, k.why); !st) return report(st.error());
        }
    }
    // SQLite deletes the log of a store that is empty or missing, and with it the commits it
    // holds (the store was emptied or removed since).
    {
        std::error_code ec;
        const auto wal = companionsOf(m_storeURL)[0];
        const auto storeSize = std::filesystem::file_size(m_storeURL, ec);
        const bool noStore = ec || storeSize == 0;
        if (noStore && std::filesystem::is_regular_file(wal, ec) && std::filesystem::file_size(wal, ec) > 0 && !ec) {
            if (auto st = setAsideOne(wal, "belongs to no store (the store beside it is empty or missing)"); !st)
                return report(st.error());
        }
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
    // SQLite's header, but no database SQLite can read behind it.
    const int code = db ? 0 : db.error().code & 0xff;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
        const auto& said = db.error().description;
        const auto colon = said.rfind(": ");
        if (auto st = setAsideStore("is not an SQLite database (" +
                                    (colon == std::string::npos ? said : said.substr(colon + 2)) + ")");
            !st)
            return report(st.error());
        db = openPrepared();
    }
    if (!db) return report(db.error());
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
