#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/core/Result.h"
#include "kit/store/ManagedObject.h"
#include "kit/store/ManagedObjectModel.h"

namespace kit {

namespace storedetail {
class Database;
}

// A scratch pad over the store: objects are inserted, changed and deleted in memory and reach
// the store together when the context saves (one SQLite transaction). Main thread only.
class ManagedObjectContext {
public:
    ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model, std::shared_ptr<storedetail::Database> db);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    const ManagedObjectModel& model() const { return *m_model; }

    // A new object of the entity, pending insertion, its attributes at the model's defaults.
    // An unknown entity is a programming error and stops the program.
    std::shared_ptr<ManagedObject> insertNewObject(const std::string& entityName);
    // Marks the object for removal at the next save (a new object is simply dropped).
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    bool hasChanges() const;
    // Writes every pending insert, change and delete in one transaction. On failure nothing of
    // it reaches the store, the error is returned and the pending changes stay as they were.
    Status save();
    // Discards the pending inserts, deletes and attribute changes.
    void rollback();

    // Every record of the entity in the order of insertion, pending changes included: objects
    // pending deletion are left out, new objects come last. A row already registered gives
    // the same object; the others come as faults (their values are read on first use).
    Result<std::vector<std::shared_ptr<ManagedObject>>> fetch(const std::string& entityName);
    // Number of records `fetch` would give.
    Result<std::size_t> count(const std::string& entityName);

    // Tests: the next save fails with `error` after its statements ran, before the commit.
    void setFailureInjection(std::optional<Error> error) { m_failNextSave = std::move(error); }

private:
    friend class ManagedObject;
    friend class PersistentContainer;
    void attach(std::shared_ptr<const ManagedObjectModel> model, std::shared_ptr<storedetail::Database> db);
    void objectChanged(ManagedObject& object);
    void forget(ManagedObject& object);
    Status saveInTransaction();
    // The DELETE statements of the objects pending deletion (inside save's transaction).
    Status deleteRows();
    Status requireStore() const;
    const EntityDescription* entityOrError(const std::string& entityName, Error& error) const;

    std::shared_ptr<const ManagedObjectModel> m_model;
    std::shared_ptr<storedetail::Database> m_db;
    // Every object with pending changes, kept alive until saved or rolled back.
    std::vector<std::shared_ptr<ManagedObject>> m_inserted;  // in insertion order
    std::vector<std::shared_ptr<ManagedObject>> m_deleted;
    std::vector<std::shared_ptr<ManagedObject>> m_updated;
    // Gives a registered object its own references to the model and, while a fault, the store,
    // before this context lets it go.
    void handOver(ManagedObject& object) const;

    // Stored objects known to this context, by entity and row. An object leaves its entry as it
    // is destroyed, so an entry always points to a live object.
    // Their entries come from a pool of the context's own: a fetch registers every record.
    using Registry = std::pmr::unordered_map<std::int64_t, ManagedObject*>;
    Registry& registry(const std::string& entity);
    std::pmr::unsynchronized_pool_resource m_registryPool;
    std::map<std::string, Registry, std::less<>> m_registered;
    std::optional<Error> m_failNextSave;
};

}  // namespace kit
