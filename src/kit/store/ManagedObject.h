#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/core/Value.h"
#include "kit/store/ManagedObjectModel.h"

namespace kit {

class ManagedObjectContext;
namespace storedetail {
class Database;
}

// Identity of a record: its entity and its row in the store. An object not saved yet has a
// temporary identity (row 0, a number unique in the process).
struct ManagedObjectID {
    std::string entity;
    std::int64_t row = 0;
    std::uint64_t temporary = 0;

    bool isTemporary() const { return row == 0; }
    // "SoundData/p3" for a stored record, "SoundData/t12" for a new one.
    std::string uriRepresentation() const;
    friend bool operator==(const ManagedObjectID&, const ManagedObjectID&) = default;
};

// One record of an entity, registered in a context. Attributes are read and written by key;
// changes become pending changes of the context until it saves or rolls back.
//
// A record fetched from the store starts as a fault: only its identity is known, and its values
// are read from the store the first time any of them is read or set (a record removed from the
// store meanwhile reads as null). Fetching many records therefore costs little more than
// counting them.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    // Made only by a context, for a stored record fetched as a fault (see below).
    class FaultKey {
        friend class ManagedObjectContext;
        FaultKey() = default;
    };
    // While registered, a fault reads from its context's store and the context keeps the model
    // alive; a context that lets it go hands it its own references first.
    ManagedObject(FaultKey, const EntityDescription& entity, ManagedObjectContext* context, std::int64_t row);
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;
    ~ManagedObject();

    const std::string& entityName() const { return m_entity->name; }
    const EntityDescription& entity() const { return *m_entity; }
    const ManagedObjectID& objectID() const { return m_id; }
    // The context the object is registered in; null once it was removed from the store, was
    // discarded by a rollback, or its context is gone.
    ManagedObjectContext* managedObjectContext() const { return m_context; }

    // The attribute's value (null when absent or for an unknown key).
    Value value(const std::string& key) const;
    // Sets an attribute. An unknown key or a value of the wrong kind is refused; ranges and
    // required values are checked when the context saves.
    Status setValue(const std::string& key, Value value);

    // Typed reads: nothing when absent or of another kind.
    std::optional<std::int64_t> integerValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;

    bool isInserted() const { return m_state == State::Inserted; }
    bool isDeleted() const { return m_deleted; }
    bool isUpdated() const { return m_state == State::Stored && m_values != m_committed; }
    bool hasChanges() const { return isInserted() || isDeleted() || isUpdated(); }
    // Whether the values have not been read from the store yet.
    bool isFault() const { return m_fault; }

private:
    friend class ManagedObjectContext;
    enum class State { Inserted, Stored, Detached };
    ManagedObject(std::shared_ptr<const ManagedObjectModel> model, const EntityDescription& entity,
                  ManagedObjectContext* context);
    // Reads the values of a fault from its store (nothing for an object that is not one).
    void fireFault() const;
    // The value of the entity's attribute at `index`, the fault fired first (null when absent).
    const Value& valueAt(std::size_t index) const;
    // Where `key` is among the entity's attributes; nothing for an unknown key.
    std::optional<std::size_t> indexOf(const std::string& key) const;

    // Keeps m_entity alive; null for a fault while its context (which holds the model) has it.
    std::shared_ptr<const ManagedObjectModel> m_model;
    const EntityDescription* m_entity;
    ManagedObjectContext* m_context;
    ManagedObjectID m_id;
    State m_state = State::Inserted;
    bool m_deleted = false;
    // The values as they are now and as the store has them, in the order of the entity's
    // attributes; filled when a fault fires (empty while a fault, or when its record was gone).
    mutable std::vector<Value> m_values;
    mutable std::vector<Value> m_committed;
    mutable bool m_fault = false;
    // The store a fault reads from once no context has it (null: its context's store).
    mutable std::shared_ptr<storedetail::Database> m_faultStore;
};

}  // namespace kit
