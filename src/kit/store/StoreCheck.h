#pragma once
// What the records store's start decides before anything is written to the store (kit-internal).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Files.h"
#include "kit/core/Result.h"
#include "kit/core/Value.h"
#include "kit/store/ManagedObjectModel.h"

namespace kit::storedetail {

class Database;

// Takes the lock of the store at `file` (flock on the folder the name is in), waiting while
// another start holds it; the lock lasts as long as the returned folder stays open. Nothing when
// the file system has no such locks.
Result<std::optional<OpenFile>> lockStoreStart(const std::filesystem::path& file);

// The records of one table read out of a damaged store: each row its key then the columns.
struct CarriedTable {
    std::string entity;
    std::vector<std::string> columns;
    std::vector<AttributeType> types;
    std::vector<std::vector<Value>> rows;
};

// What the store holds, judged on a read-only connection (nothing is written, the journal mode
// stays): `bad` is empty for a store of this program's that SQLite reads without fault; otherwise
// it says what is wrong after the file's name ("is another program's database (...)", "is
// damaged (...)", "is not an SQLite database (...)"). Of a damaged store, every record of the
// model's tables that can still be read is in `carried`.
struct StoreVerdict {
    std::string bad;
    bool damaged = false;
    std::vector<CarriedTable> carried;
};
// Stores above this many bytes are not checked page by page at the start (a large store would
// hold it up); SQLite's own checks still catch what is read later.
constexpr std::uint64_t kStoreCheckMaxBytes = std::uint64_t{256} << 20;
Result<StoreVerdict> judgeStore(const std::filesystem::path& file, const ManagedObjectModel& model, bool withLog);

// Writes the carried records into the new store `db` (keys kept) in one transaction; returns how
// many there were.
Result<std::size_t> carryRecords(Database& db, const std::vector<CarriedTable>& tables);

}  // namespace kit::storedetail
