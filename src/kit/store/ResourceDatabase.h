#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "kit/core/Result.h"

namespace kit {

namespace storedetail {
class Database;
class Statement;
}  // namespace storedetail

// A prepared statement of a resource database. Values are bound, never pasted into the SQL.
class ResourceStatement {
public:
    ~ResourceStatement();
    Status bind(int index, std::int64_t value);
    Status bind(int index, const std::string& value);
    // True when a row is ready, false when the statement is done.
    Result<bool> step();
    // Makes the statement ready to run again (bindings stay until bound anew).
    Status reset();
    // The column as UTF-8 text; NULL reads as "".
    std::string columnText(int column) const;

private:
    friend class ResourceDatabase;
    explicit ResourceStatement(std::unique_ptr<storedetail::Statement> s);
    std::unique_ptr<storedetail::Statement> m_stmt;
};

// A database shipped among the resources, opened read-only: nothing can change it or create it.
class ResourceDatabase {
public:
    // Fails (and holds nothing open) when the file is missing or is not an SQLite database.
    static Result<std::shared_ptr<ResourceDatabase>> open(const std::filesystem::path& file);
    ~ResourceDatabase();
    Result<std::unique_ptr<ResourceStatement>> prepare(const std::string& sql);
    // The connection's last error message.
    std::string errorMessage() const;

private:
    explicit ResourceDatabase(std::shared_ptr<storedetail::Database> db);
    std::shared_ptr<storedetail::Database> m_db;
};

}  // namespace kit
