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

class ManagedObjectContext;
namespace storedetail {
class Database;

// A context's stored objects of one entity, by row.
using Registry = std::pmr::unordered_map<std::int64_t, ManagedObject*>;

// What the records of one fetch need to be made later: shared by them, main thread only.
struct FetchSource {
    int references = 0;
    ManagedObjectContext* context = nullptr;  // null once the context is gone
    const EntityDescription* entity = nullptr;
    Registry* registry = nullptr;                     // the context's for the entity
    std::shared_ptr<const ManagedObjectModel> model;  // keeps `entity` alive
    std::shared_ptr<Database> db;
};
void release(FetchSource* source);
}  // namespace storedetail

// One record of a fetch, as light as its row until it is used: the object is made the first
// time it is asked for (the one its context already has for the row, or a new fault), and is the
// same afterwards. A reference may also hold an object from the start. Main thread only.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(std::shared_ptr<ManagedObject> object) : m_object(std::move(object)) {}
    ObjectRef(const ObjectRef& other) : m_source(other.m_source), m_row(other.m_row), m_object(other.m_object) {
        if (m_source) ++m_source->references;
    }
    ObjectRef(ObjectRef&& other) noexcept
        : m_source(std::exchange(other.m_source, nullptr)), m_row(other.m_row), m_object(std::move(other.m_object)) {}
    ObjectRef& operator=(ObjectRef other) noexcept {
        std::swap(m_source, other.m_source);
        std::swap(m_row, other.m_row);
        m_object.swap(other.m_object);
        return *this;
    }
    ~ObjectRef() {
        if (m_source && --m_source->references == 0) storedetail::release(m_source);
    }

    // The object (null only for a default-made reference).
    const std::shared_ptr<ManagedObject>& object() const;

private:
    friend class ManagedObjectContext;
    ObjectRef(storedetail::FetchSource* source, std::int64_t row) : m_source(source), m_row(row) {
        ++m_source->references;
    }
    mutable storedetail::FetchSource* m_source = nullptr;  // until the object is made
    std::int64_t m_row = 0;
    mutable std::shared_ptr<ManagedObject> m_object;
};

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
    // The same for a fetched record, without making its object when it was not made yet.
    void deleteObject(const ObjectRef& record);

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
    // The same records as references whose objects are made only when used: a long list costs
    // little more than its keys.
    Result<std::vector<ObjectRef>> fetchLazily(const std::string& entityName);
    // Number of records `fetch` would give.
    Result<std::size_t> count(const std::string& entityName);

    // Tests: the next save fails with `error` after its statements ran, before the commit.
    void setFailureInjection(std::optional<Error> error) { m_failNextSave = std::move(error); }

private:
    friend class ManagedObject;
    friend class ObjectRef;
    friend class PersistentContainer;
    friend void storedetail::release(storedetail::FetchSource* source);
    // The object of the entity's stored record `row`: the registered one, or a new fault.
    std::shared_ptr<ManagedObject> objectForRow(const EntityDescription& entity, storedetail::Registry& registry,
                                                std::int64_t row);
    // A fault for a record whose fetch outlived the context it came from, or the context's
    // model or store: it reads from the fetch's store.
    static std::shared_ptr<ManagedObject> detachedFault(const storedetail::FetchSource& source, std::int64_t row);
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

    // The rows of an entity deleted by reference (their objects never made), pending the next
    // save; sorted and without repeats once `pendingRows` has looked at them.
    struct PendingRows {
        std::vector<std::int64_t> rows;
        bool sorted = true;
    };
    std::map<std::string, PendingRows, std::less<>> m_deletedRows;
    // The entity's rows deleted by reference, sorted (null when none).
    const std::vector<std::int64_t>* pendingRows(const std::string& entity);

    // Stored objects known to this context, by entity and row. An object leaves its entry as it
    // is destroyed, so an entry always points to a live object.
    // Their entries come from a pool of the context's own: a fetch registers every record.
    using Registry = storedetail::Registry;
    Registry& registry(const std::string& entity);
    std::pmr::unsynchronized_pool_resource m_registryPool;
    std::map<std::string, Registry, std::less<>> m_registered;
    std::optional<Error> m_failNextSave;
    // The fetches whose references may still make objects here.
    std::vector<storedetail::FetchSource*> m_sources;
};

}  // namespace kit
