/*
 * Keeps inserts, changes and deletions of managed objects in memory and writes them to the SQLite
 * store in one transaction when the context saves. Fetches read only primary keys and hand out
 * ObjectRefs that share a reference-counted FetchSource. An object is made from a row on first use
 * through objectForRow, which reuses the object already registered for that row. The shared state
 * is the per-entity registries, the pending lists and the rows deleted by reference. Save and
 * rollback empty the pending lists, and the destructor cuts each pending object, registered object
 * and fetch source loose so they can outlive the context.
 */
#include "kit/store/ManagedObjectContext.h"

#include <fmt/format.h>

#include <algorithm>

#include "kit/core/Fatal.h"
#include "kit/store/Database.h"

namespace kit {

using storedetail::Database;
using storedetail::quoted;

namespace {

// Builds an error in the kit.store domain; save replaces the domain and code with the database's
// own when BEGIN fails.
Error storeError(std::string description) {
    Error e;
    e.description = std::move(description);
    e.domain = "kit.store";
    return e;
}

// The primary key column every entity table has; attribute names cannot start with '_'.
constexpr const char* kKey = "\"_pk\"";

// Removes every shared pointer to `object` from the list and keeps the order of the rest; the
// object is destroyed only if nothing else owns it.
template <typename T>
void eraseObject(std::vector<std::shared_ptr<T>>& list, const T* object) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == object; }), list.end());
}

// Overload for raw pointers, used for m_sources: it drops the pointer without deleting what it
// points to.
template <typename T>
void eraseObject(std::vector<T*>& list, const T* object) {
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

}  // namespace

// A null model becomes an empty default-made model, so m_model can always be dereferenced. A null
// db is kept as it is, and save, fetchLazily and count then fail through requireStore.
ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model,
                                           std::shared_ptr<Database> db)
    : m_model(model ? std::move(model) : std::make_shared<const ManagedObjectModel>()), m_db(std::move(db)) {}

// Pending objects lose only their back pointer. Registered objects first get their own model and,
// if they are faults, their own store through handOver, so they can still read later. Sources are
// set to a null context, so a later ObjectRef::object makes a detached fault and release leaves
// the destroyed m_sources alone.
ManagedObjectContext::~ManagedObjectContext() {
    for (auto* list : {&m_inserted, &m_deleted, &m_updated}) {
        for (auto& object : *list) object->m_context = nullptr;
    }
    for (auto& [entity, registry] : m_registered) {
        for (auto& [row, object] : registry) {
            handOver(*object);
            object->m_context = nullptr;
        }
    }
    for (auto* source : m_sources) source->context = nullptr;
}

// Runs when the last ObjectRef on a source goes away: it unlinks the source from its context, if
// that context still exists, then frees it.
void storedetail::release(FetchSource* source) {
    if (auto* context = source->context) eraseObject(context->m_sources, source);
    delete source;
}

// Only the first call does work. m_source is cleared before use, so later calls return the cached
// m_object. The registered path is taken only while the context lives and still has the model and
// database the fetch used; otherwise (context destroyed, or attach swapped them) a detached fault
// reads from the fetch's own store. The reference this ref held on the source is then dropped,
// which may free the source.
const std::shared_ptr<ManagedObject>& ObjectRef::object() const {
    if (!m_source) return m_object;
    auto* source = std::exchange(m_source, nullptr);
    auto* context = source->context;
    if (context && context->m_model == source->model && context->m_db == source->db)
        m_object = context->objectForRow(*source->entity, *source->registry, m_row);
    else
        m_object = ManagedObjectContext::detachedFault(*source, m_row);
    if (--source->references == 0) storedetail::release(source);
    return m_object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectForRow(const EntityDescription& entity,
                                                                  storedetail::Registry& registry, std::int64_t row) {
    // A new row gets an empty slot that the new fault fills. An existing slot is locked through
    // weak_from_this; if its object is already being destroyed the lock fails and a new fault
    // replaces it.
    auto [it, fresh] = registry.try_emplace(row, nullptr);
    std::shared_ptr<ManagedObject> object = fresh ? nullptr : it->second->weak_from_this().lock();
    if (!object) {
        object = std::make_shared<ManagedObject>(ManagedObject::FaultKey(), entity, this, row);
        it->second = object.get();
        // A row deleted by reference stays pending deletion as this object.
        if (auto pending = m_deletedRows.find(entity.name); pending != m_deletedRows.end()) {
            // pendingRows sorts the rows and removes repeats, so lower_bound works and the erase
            // removes the only copy. For example, pending rows 9,4,9 become 4,9; row 9 then moves
            // to m_deleted as this object, so save still deletes it and count still leaves it out.
            const auto* rows = pendingRows(entity.name);
            if (auto at = std::lower_bound(rows->begin(), rows->end(), row); at != rows->end() && *at == row) {
                pending->second.rows.erase(at);
                // An emptied entry is removed so that hasChanges stops counting it as a pending
                // deletion.
                if (pending->second.rows.empty()) m_deletedRows.erase(pending);
                object->m_deleted = true;
                m_deleted.push_back(object);
            }
        }
    }
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::detachedFault(const storedetail::FetchSource& source,
                                                                   std::int64_t row) {
    // With a null context the object is never registered. It faults in from the fetch's model and
    // database, which are set on it here.
    auto object = std::make_shared<ManagedObject>(ManagedObject::FaultKey(), *source.entity, nullptr, row);
    object->m_model = source.model;
    object->m_faultStore = source.db;
    return object;
}

// Fills in only what the object lacks, so references set earlier (for example by detachedFault)
// are kept. Only faults get the store, because only they still have values to read.
void ManagedObjectContext::handOver(ManagedObject& object) const {
    if (!object.m_model) object.m_model = m_model;
    if (object.m_fault && !object.m_faultStore) object.m_faultStore = m_db;
}

void ManagedObjectContext::attach(std::shared_ptr<const ManagedObjectModel> model, std::shared_ptr<Database> db) {
    // The objects already registered keep what they were made with.
    if ((model && model != m_model) || db != m_db) {
        // The handover runs before m_model and m_db are replaced, so the registered objects get
        // the old ones.
        for (auto& [entity, registry] : m_registered) {
            for (auto& [row, object] : registry) handOver(*object);
        }
    }
    // A null model keeps the current one; db is taken as given, so a null db detaches the store.
    if (model) m_model = std::move(model);
    m_db = std::move(db);
}

ManagedObjectContext::Registry& ManagedObjectContext::registry(const std::string& entity) {
    auto it = m_registered.find(entity);
    // Each new registry takes its nodes from m_registryPool, which all entities of this context
    // share.
    if (it == m_registered.end()) it = m_registered.try_emplace(entity, &m_registryPool).first;
    return it->second;
}

Status ManagedObjectContext::requireStore() const {
    if (!m_db) return storeError("The records store is not loaded");
    return {};
}

const EntityDescription* ManagedObjectContext::entityOrError(const std::string& entityName, Error& error) const {
    // Leaves `error` untouched when the entity exists, so callers test the returned pointer.
    const EntityDescription* entity = m_model->entity(entityName);
    if (!entity) error = storeError(fmt::format("The data model has no entity named \"{}\"", entityName));
    return entity;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(const std::string& entityName) {
    const EntityDescription* entity = m_model->entity(entityName);
    if (!entity) {
        fatal(fmt::format("insertNewObject: the data model \"{}\" has no entity named \"{}\"", m_model->name(),
                          entityName));
    }
    // m_inserted keeps the object alive, in insertion order, until save gives it a row or rollback
    // detaches it.
    std::shared_ptr<ManagedObject> object(new ManagedObject(m_model, *entity, this));
    m_inserted.push_back(object);
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    // Does nothing for null, for objects of another context or none, and for an object already
    // marked, so a second call has no effect.
    if (!object || object->m_context != this || object->m_deleted) return;
    if (object->m_state == ManagedObject::State::Inserted) {
        // Never stored: it just goes away.
        object->m_state = ManagedObject::State::Detached;
        object->m_context = nullptr;
        eraseObject(m_inserted, object.get());
        return;
    }
    // A stored object stays registered and keeps its values until save removes its row and
    // detaches it; rollback clears the mark.
    object->m_deleted = true;
    m_deleted.push_back(object);
}

void ManagedObjectContext::deleteObject(const ObjectRef& record) {
    auto* source = record.m_source;
    // A ref without a source (already made, or holding an object from the start) and a ref from
    // another context, model or store go the object path, which may make the object.
    if (!source || source->context != this || source->model != m_model || source->db != m_db) {
        deleteObject(record.object());
        return;
    }
    // The object already made for the row, if any, is deleted as an object.
    if (auto it = source->registry->find(record.m_row); it != source->registry->end()) {
        if (auto object = it->second->weak_from_this().lock()) {
            deleteObject(object);
            return;
        }
    }
    // Only the row number is kept, filed under the entity name.
    auto& pending = m_deletedRows[source->entity->name];
    // The flag stays set only while rows arrive in strictly ascending order. For example, after
    // rows 3 and 7, adding 5 or 7 clears it, and pendingRows later sorts the rows and drops the
    // repeat.
    if (!pending.rows.empty() && pending.rows.back() >= record.m_row) pending.sorted = false;
    pending.rows.push_back(record.m_row);
}

// Sorts only when rows were added out of order since the last call. The returned pointer goes into
// m_deletedRows and stays valid until that entry changes.
const std::vector<std::int64_t>* ManagedObjectContext::pendingRows(const std::string& entity) {
    auto it = m_deletedRows.find(entity);
    if (it == m_deletedRows.end()) return nullptr;
    auto& pending = it->second;
    if (!pending.sorted) {
        std::sort(pending.rows.begin(), pending.rows.end());
        pending.rows.erase(std::unique(pending.rows.begin(), pending.rows.end()), pending.rows.end());
        pending.sorted = true;
    }
    return &pending.rows;
}

bool ManagedObjectContext::hasChanges() const {
    // Pending inserts and deletions count as changes outright; an object in m_updated counts only
    // while its own isUpdated holds.
    if (!m_inserted.empty() || !m_deleted.empty() || !m_deletedRows.empty()) return true;
    return std::any_of(m_updated.begin(), m_updated.end(), [](const auto& o) { return o->isUpdated(); });
}

// The linear search keeps each object in m_updated only once. shared_from_this needs the object to
// be owned by a shared_ptr, which both ways of making objects in this file ensure.
void ManagedObjectContext::objectChanged(ManagedObject& object) {
    for (const auto& o : m_updated) {
        if (o.get() == &object) return;
    }
    m_updated.push_back(object.shared_from_this());
}

void ManagedObjectContext::forget(ManagedObject& object) {
    // Only stored objects are registered. The entry is erased only if it still points to this
    // object, because a newer object may have taken the row.
    if (object.m_state != ManagedObject::State::Stored) return;
    auto registry = m_registered.find(object.m_id.entity);
    if (registry == m_registered.end()) return;
    auto it = registry->second.find(object.m_id.row);
    if (it != registry->second.end() && it->second == &object) registry->second.erase(it);
}

Status ManagedObjectContext::deleteRows() {
    std::map<std::string, std::vector<std::int64_t>> rows;
    // Rows of deleted objects and rows deleted by reference are merged per entity. Sorting and
    // dedup then make sure a row listed both ways is deleted only once.
    for (const auto& object : m_deleted) rows[object->entityName()].push_back(object->m_id.row);
    for (const auto& [entity, pending] : m_deletedRows) {
        auto& keys = rows[entity];
        keys.insert(keys.end(), pending.rows.begin(), pending.rows.end());
    }
    for (auto& [entity, keys] : rows) {
        // A run of consecutive keys goes as one range (a list trimmed to its newest records is
        // one run); the keys left alone go by the hundreds per statement, what is left over of
        // them one by one.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<std::int64_t> alone;
        for (std::size_t i = 0; i < keys.size();) {
            // `last` moves forward while the next key is one higher. For example, keys 4,5,6,9,12
            // give one BETWEEN statement for 4..6 and leave 9 and 12 alone.
            std::size_t last = i;
            while (last + 1 < keys.size() && keys[last + 1] == keys[last] + 1) ++last;
            if (last == i) {
                alone.push_back(keys[i]);
            } else {
                // The statement text is the same for every range of an entity, so the cached
                // statement is reused and only rebound.
                auto stmt = m_db->cached(fmt::format("DELETE FROM {} WHERE {} BETWEEN ? AND ?", quoted(entity), kKey));
                if (!stmt) return stmt.error();
                if (auto st = (*stmt)->bind(1, Value(static_cast<long long>(keys[i]))); !st) return st;
                if (auto st = (*stmt)->bind(2, Value(static_cast<long long>(keys[last]))); !st) return st;
                if (auto r = (*stmt)->step(); !r) return r.error();
                (void)(*stmt)->reset();
            }
            i = last + 1;
        }
        constexpr std::size_t kChunk = 500;
        std::size_t done = 0;
        while (done < alone.size()) {
            // Full chunks of 500 are used while at least 500 keys remain, then one key per
            // statement. For example, 1203 lone keys give two statements of 500 keys and 203
            // single ones, so each entity needs at most two statement texts.
            const std::size_t n = alone.size() - done >= kChunk ? kChunk : 1;
            std::string params = "?";
            for (std::size_t i = 1; i < n; ++i) params += ",?";
            auto stmt = m_db->cached(fmt::format("DELETE FROM {} WHERE {} IN ({})", quoted(entity), kKey, params));
            if (!stmt) return stmt.error();
            for (std::size_t i = 0; i < n; ++i) {
                // Parameters are numbered from 1.
                if (auto st = (*stmt)->bind(static_cast<int>(i + 1), Value(static_cast<long long>(alone[done + i])));
                    !st)
                    return st;
            }
            if (auto r = (*stmt)->step(); !r) return r.error();
            (void)(*stmt)->reset();
            done += n;
        }
    }
    return {};
}

Status ManagedObjectContext::save() {
    if (auto st = requireStore(); !st) return st;
    // With nothing pending, save succeeds without opening a transaction.
    if (!hasChanges()) return {};

    // Check every value first: a bad value fails the save before anything is written.
    auto check = [](const ManagedObject& object) -> Status {
        const auto& attributes = object.entity().attributes;
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            if (auto st = ManagedObjectModel::validate(object.entity(), attributes[i], object.valueAt(i)); !st) {
                return st;
            }
        }
        return {};
    };
    for (const auto& object : m_inserted) {
        if (auto st = check(*object); !st) return st;
    }
    for (const auto& object : m_updated) {
        // Objects that are also pending deletion are not validated, because they are not written.
        if (object->isDeleted()) continue;
        if (auto st = check(*object); !st) return st;
    }

    // IMMEDIATE takes the write lock at once, so a busy store fails here before any statement
    // runs. The error keeps the database's code and domain and gets a store-level description.
    if (auto st = m_db->exec("BEGIN IMMEDIATE"); !st) {
        Error e = storeError("The records store cannot start a transaction: " + st.error().description);
        e.code = st.error().code;
        e.domain = st.error().domain;
        return e;
    }
    std::vector<std::int64_t> newRows;
    // Every write and the commit run inside this lambda, so any failure leads to the single
    // ROLLBACK below.
    Status result = [&]() -> Status {
        // Inserts, in the order the objects were inserted, so the rows keep that order.
        for (const auto& object : m_inserted) {
            const auto& entity = object->entity();
            std::string sql;
            // An entity with no attributes still gets a row through DEFAULT VALUES, with the key
            // chosen by the store.
            if (entity.attributes.empty()) {
                sql = fmt::format("INSERT INTO {} DEFAULT VALUES", quoted(entity.name));
            } else {
                std::string columns;
                std::string params;
                for (const auto& a : entity.attributes) {
                    columns += (columns.empty() ? "" : ", ") + quoted(a.name);
                    params += params.empty() ? "?" : ", ?";
                }
                sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted(entity.name), columns, params);
            }
            auto stmt = m_db->cached(sql);
            if (!stmt) return stmt.error();
            for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
                if (auto st = (*stmt)->bind(static_cast<int>(i + 1), object->valueAt(i)); !st) return st;
            }
            if (auto r = (*stmt)->step(); !r) return r.error();
            // newRows[i] belongs to m_inserted[i]; the loop after the commit relies on this
            // pairing.
            newRows.push_back(m_db->lastInsertRowid());
        }
        for (const auto& object : m_updated) {
            // Only objects with changed values are written, but each UPDATE sets every attribute,
            // not just the changed ones.
            if (object->isDeleted() || !object->isUpdated()) continue;
            const auto& entity = object->entity();
            std::string assignments;
            for (const auto& a : entity.attributes) {
                assignments += (assignments.empty() ? "" : ", ") + quoted(a.name) + " = ?";
            }
            auto stmt =
                m_db->cached(fmt::format("UPDATE {} SET {} WHERE {} = ?", quoted(entity.name), assignments, kKey));
            if (!stmt) return stmt.error();
            // The attributes take parameters 1..n and the key takes n+1. For example, three
            // attributes bind 1 to 3 and the row binds to 4.
            const int index = static_cast<int>(entity.attributes.size()) + 1;
            for (int i = 1; i < index; ++i) {
                if (auto st = (*stmt)->bind(i, object->valueAt(static_cast<std::size_t>(i - 1))); !st) return st;
            }
            if (auto st = (*stmt)->bind(index, Value(static_cast<long long>(object->m_id.row))); !st) return st;
            if (auto r = (*stmt)->step(); !r) return r.error();
            // If no row matched, the record has left the store, so the whole save fails and is
            // rolled back.
            if (m_db->changes() != 1) {
                return storeError(
                    fmt::format("The record {} is no longer in the store", object->m_id.uriRepresentation()));
            }
        }
        if (auto st = deleteRows(); !st) return st;
        // The injected error is used once and comes after every statement has run, so tests see
        // rows that were really written get rolled back.
        if (m_failNextSave) {
            Error e = *m_failNextSave;
            m_failNextSave.reset();
            return e;
        }
        return m_db->exec("COMMIT");
    }();
    // On failure the objects get no rows and their states do not change, so a later save repeats
    // the same work.
    if (!result) {
        (void)m_db->exec("ROLLBACK");
        return result;
    }

    // Committed: the objects now match the store.
    for (std::size_t i = 0; i < m_inserted.size(); ++i) {
        // Each new object takes its row, becomes stored, saves its values as committed and is
        // registered, so later fetches return this same object.
        auto& object = m_inserted[i];
        object->m_id.row = newRows[i];
        object->m_state = ManagedObject::State::Stored;
        object->m_committed = object->m_values;
        registry(object->m_id.entity)[object->m_id.row] = object.get();
    }
    for (auto& object : m_updated) {
        // The saved values become the new baseline that rollback returns to.
        object->m_committed = object->m_values;
    }
    Registry* registry = nullptr;  // the last entity's, looked up again only when it changes
    const std::string* registryEntity = nullptr;
    for (auto& object : m_deleted) {
        if (!registryEntity || *registryEntity != object->m_id.entity) {
            registry = &this->registry(object->m_id.entity);
            registryEntity = &object->m_id.entity;
        }
        // The entry is erased only if the registry still points to this object.
        if (auto it = registry->find(object->m_id.row); it != registry->end() && it->second == object.get())
            registry->erase(it);
        // Its record is gone: a fault has nothing left to read, its values stay null.
        object->m_fault = false;
        object->m_faultStore.reset();
        if (!object->m_model) object->m_model = m_model;
        object->m_state = ManagedObject::State::Detached;
        // The object leaves the context completely: no deletion mark, no registry entry and no
        // context.
        object->m_deleted = false;
        object->m_context = nullptr;
    }
    // The lists are cleared only after the loops that needed them; clearing them ends the
    // context's ownership of the objects.
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_deletedRows.clear();
    return {};
}

// Inserted objects are detached and dropped, and deleted and updated objects get their committed
// values back. Rows deleted by reference are simply forgotten, and fetch sources are left as they
// are.
void ManagedObjectContext::rollback() {
    for (auto& object : m_inserted) {
        object->m_state = ManagedObject::State::Detached;
        object->m_context = nullptr;
    }
    for (auto& object : m_deleted) {
        object->m_deleted = false;
        object->m_values = object->m_committed;
    }
    for (auto& object : m_updated) {
        object->m_values = object->m_committed;
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_deletedRows.clear();
}

Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetch(const std::string& entityName) {
    auto refs = fetchLazily(entityName);
    if (!refs) return refs.error();
    std::vector<std::shared_ptr<ManagedObject>> objects;
    objects.reserve(refs->size());
    // Makes every object at once, so none of the fetch stays lazy.
    for (const auto& ref : *refs) objects.push_back(ref.object());
    return objects;
}

Result<std::vector<ObjectRef>> ManagedObjectContext::fetchLazily(const std::string& entityName) {
    if (auto st = requireStore(); !st) return st.error();
    Error error;
    const EntityDescription* entity = entityOrError(entityName, error);
    if (!entity) return error;

    // Only the rows' keys: the records are made when used.
    auto stmt = m_db->cached(fmt::format("SELECT {} FROM {} ORDER BY {}", kKey, quoted(entity->name), kKey));
    if (!stmt) return stmt.error();

    // One source is shared by every ref of this fetch. It records the model and db so that
    // object() can tell whether the context still matches them.
    auto* source = new storedetail::FetchSource{0, this, entity, &registry(entity->name), m_model, m_db};
    m_sources.push_back(source);
    const ObjectRef holder(source, 0);  // lets the source go at the end when no record took it

    // Records pending deletion are left out.
    std::vector<std::int64_t> deletedRows;
    for (const auto& object : m_deleted)
        if (object->entityName() == entity->name) deletedRows.push_back(object->m_id.row);
    // The merged list is sorted for the binary search below; repeats in it do no harm.
    if (const auto* rows = pendingRows(entity->name)) deletedRows.insert(deletedRows.end(), rows->begin(), rows->end());
    std::sort(deletedRows.begin(), deletedRows.end());

    std::vector<ObjectRef> refs;
    // count runs a second query and is used only to reserve space; if it fails, the reserve is
    // skipped.
    if (auto n = count(entityName); n) refs.reserve(*n);
    for (;;) {
        auto row = (*stmt)->step();
        // The cached statement is reset before the error is returned. The refs made so far and
        // holder go with the return, which releases the source.
        if (!row) {
            (void)(*stmt)->reset();
            return row.error();
        }
        if (!*row) break;
        const std::int64_t pk = (*stmt)->columnInteger(0);
        // Rows pending deletion are skipped, whichever way they were deleted. For example, keys
        // 1..5 with row 3 deleted give refs for 1, 2, 4 and 5.
        if (!deletedRows.empty() && std::binary_search(deletedRows.begin(), deletedRows.end(), pk)) continue;
        refs.push_back(ObjectRef(source, pk));
    }
    (void)(*stmt)->reset();
    for (const auto& object : m_inserted) {
        // New objects have no row yet, so they come last, as refs that already hold their object.
        if (object->entityName() == entity->name) refs.emplace_back(object);
    }
    return refs;
}

Result<std::size_t> ManagedObjectContext::count(const std::string& entityName) {
    // Counted by the store, without loading the records; pending changes adjust the figure.
    if (auto st = requireStore(); !st) return st.error();
    Error error;
    const EntityDescription* entity = entityOrError(entityName, error);
    if (!entity) return error;
    auto stmt = m_db->cached(fmt::format("SELECT COUNT(*) FROM {}", quoted(entity->name)));
    if (!stmt) return stmt.error();
    auto row = (*stmt)->step();
    // A failed step counts 0 here, but its error is returned once the statement has been reset.
    auto n = row && *row ? (*stmt)->columnInteger(0) : 0;
    (void)(*stmt)->reset();
    if (!row) return row.error();
    // For example, 10 rows in the store, two deleted objects, three pending rows and one new
    // object give 10-2-3+1 = 6. The row > 0 test skips objects that have no stored row.
    for (const auto& object : m_deleted)
        if (object->entityName() == entity->name && object->m_id.row > 0) --n;
    if (const auto* rows = pendingRows(entity->name)) n -= static_cast<std::int64_t>(rows->size());
    for (const auto& object : m_inserted)
        if (object->entityName() == entity->name) ++n;
    // The result is clamped at zero before it becomes unsigned.
    return static_cast<std::size_t>(std::max<std::int64_t>(0, n));
}

}  // namespace kit
