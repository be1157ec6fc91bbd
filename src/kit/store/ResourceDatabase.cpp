/*
 * Wraps the store's own SQLite Database and Statement for reading. ResourceDatabase::open opens
 * the file through openReadOnly, and prepare hands back a ResourceStatement that owns its
 * statement. Each method passes straight through to the wrapped object.
 */
#include "kit/store/ResourceDatabase.h"

#include "kit/store/Database.h"

namespace kit {

ResourceStatement::ResourceStatement(std::unique_ptr<storedetail::Statement> s) : m_stmt(std::move(s)) {}
ResourceStatement::~ResourceStatement() = default;

Status ResourceStatement::bind(int index, std::int64_t value) {
    // The integer is cast to long long to build the Value that the statement binds.
    return m_stmt->bind(index, Value(static_cast<long long>(value)));
}

Status ResourceStatement::bind(int index, const std::string& value) {
    return m_stmt->bind(index, Value(value));
}

// As in PersistentContainer's table read, false without an error means no row is left.
Result<bool> ResourceStatement::step() {
    return m_stmt->step();
}

Status ResourceStatement::reset() {
    return m_stmt->reset();
}

std::string ResourceStatement::columnText(int column) const {
    return m_stmt->columnText(column);
}

ResourceDatabase::ResourceDatabase(std::shared_ptr<storedetail::Database> db) : m_db(std::move(db)) {}
ResourceDatabase::~ResourceDatabase() = default;

Result<std::shared_ptr<ResourceDatabase>> ResourceDatabase::open(const std::filesystem::path& file) {
    auto db = storedetail::Database::openReadOnly(file);
    if (!db) return db.error();
    return std::shared_ptr<ResourceDatabase>(new ResourceDatabase(std::move(*db)));
}

Result<std::unique_ptr<ResourceStatement>> ResourceDatabase::prepare(const std::string& sql) {
    // A failed prepare returns the database's error unchanged.
    auto s = m_db->prepare(sql);
    if (!s) return s.error();
    return std::unique_ptr<ResourceStatement>(new ResourceStatement(std::move(*s)));
}

std::string ResourceDatabase::errorMessage() const {
    return m_db->errorMessage();
}

}  // namespace kit
