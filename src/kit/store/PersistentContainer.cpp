#include "kit/store/PersistentContainer.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <set>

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
    auto db = Database::open(m_storeURL);
    if (!db) return report(db.error());
    if (auto st = (*db)->exec("BEGIN IMMEDIATE"); !st) return report(st.error());
    if (auto st = createSchema(**db, *m_model); !st) {
        (void)(*db)->exec("ROLLBACK");
        Error e = st.error();
        e.description = "The store " + m_storeURL.string() + " cannot be prepared: " + e.description;
        return report(e);
    }
    if (auto st = (*db)->exec("COMMIT"); !st) {
        (void)(*db)->exec("ROLLBACK");
        return report(st.error());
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

std::shared_ptr<ManagedObjectContext> PersistentContainer::viewContext() {
    if (!m_viewContext) m_viewContext = std::make_shared<ManagedObjectContext>(m_model, m_db);
    return m_viewContext;
}

}  // namespace kit
