/*
 * Implements the record objects a context hands out: identity, attribute reads and writes by key,
 * and lazy loading of stored records. A new object gets a process-wide temporary number and its
 * attributes' defaults, while a fetched one starts as a fault holding only its row. Every read or
 * write goes through fireFault, which loads all attributes with one cached SELECT on the store's
 * "_pk" column, then marks the loaded values as committed so the object starts unchanged. Writes
 * to stored objects are reported to the context.
 */
#include "kit/store/ManagedObject.h"

#include <fmt/format.h>

#include <atomic>

#include "kit/store/Database.h"
#include "kit/store/ManagedObjectContext.h"

namespace kit {

namespace {
// Starts at 1 and is shared by every thread through fetch_add, so no two objects made in the
// process get the same temporary number.
std::atomic<std::uint64_t> g_nextTemporaryId{1};
}

std::string ManagedObjectID::uriRepresentation() const {
    return isTemporary() ? fmt::format("{}/t{}", entity, temporary) : fmt::format("{}/p{}", entity, row);
}

ManagedObject::ManagedObject(std::shared_ptr<const ManagedObjectModel> model, const EntityDescription& entity,
                             ManagedObjectContext* context)
    : m_model(std::move(model)), m_entity(&entity), m_context(context) {
    m_id.entity = entity.name;
    m_id.temporary = g_nextTemporaryId.fetch_add(1);
    m_values.reserve(entity.attributes.size());
    // Values follow the entity's attribute order, so an attribute's position doubles as its index
    // here.
    for (const auto& a : entity.attributes) m_values.push_back(a.defaultValue);
}

ManagedObject::ManagedObject(FaultKey, const EntityDescription& entity, ManagedObjectContext* context, std::int64_t row)
    : m_entity(&entity), m_context(context), m_fault(true) {
    m_id.entity = entity.name;
    m_id.row = row;
    // A fault holds no model and no values; both come from its context or m_faultStore.
    m_state = State::Stored;
}

void ManagedObject::fireFault() const {
    if (!m_fault) return;
    // With no store the fault stays set, so the next read tries again.
    storedetail::Database* store = m_faultStore ? m_faultStore.get() : m_context ? m_context->m_db.get() : nullptr;
    if (!store) return;  // tried again at the next read
    // Nothing to read, and a SELECT with an empty column list would not be valid SQL.
    if (m_entity->attributes.empty()) {
        m_fault = false;
        m_faultStore.reset();
        return;
    }
    std::string columns;
    // Attributes a and b give the column list "a", "b", read back in that same order below.
    for (const auto& a : m_entity->attributes) columns += (columns.empty() ? "" : ", ") + storedetail::quoted(a.name);
    auto stmt =
        store->cached(fmt::format("SELECT {} FROM {} WHERE \"_pk\" = ?", columns, storedetail::quoted(m_entity->name)));
    if (!stmt) return;  // tried again at the next read
    storedetail::Statement& select = **stmt;
    Result<bool> found = false;
    if (auto bound = select.bind(1, Value(static_cast<long long>(m_id.row))); bound)
        found = select.step();
    else
        found = bound.error();
    // On a bind or step error the fault stays set; the cached statement is still reset so it does
    // not keep its read open.
    if (!found) {
        (void)select.reset();
        return;
    }
    // No row means the record is gone: values stay empty and every attribute reads as null.
    if (*found) {
        m_values.clear();
        m_values.reserve(m_entity->attributes.size());
        int column = 0;
        for (const auto& a : m_entity->attributes) m_values.push_back(select.column(column++, a.type));
    }
    (void)select.reset();
    // The loaded values count as committed, so isUpdated stays false until a later setValue.
    m_committed = m_values;
    m_fault = false;
    m_faultStore.reset();
}

ManagedObject::~ManagedObject() {
    if (m_context) m_context->forget(*this);
}

std::optional<std::size_t> ManagedObject::indexOf(const std::string& key) const {
    const AttributeDescription* attribute = m_entity->attribute(key);
    if (!attribute) return std::nullopt;
    // The pointer difference is the attribute's index, since the lookup returns an element of the
    // attributes vector.
    return static_cast<std::size_t>(attribute - m_entity->attributes.data());
}

const Value& ManagedObject::valueAt(std::size_t index) const {
    static const Value kNull;
    fireFault();
    return index < m_values.size() ? m_values[index] : kNull;
}

Value ManagedObject::value(const std::string& key) const {
    const auto index = indexOf(key);
    return index ? valueAt(*index) : Value();
}

Status ManagedObject::setValue(const std::string& key, Value value) {
    const AttributeDescription* attribute = m_entity->attribute(key);
    if (!attribute) {
        Error e;
        e.description = fmt::format("{} has no attribute \"{}\"", m_entity->name, key);
        e.domain = "kit.store.validation";
        return e;
    }
    // The kind is checked before the fault fires, so a refused value costs no store read.
    if (auto st = ManagedObjectModel::checkKind(*m_entity, *attribute, value); !st) return st;
    fireFault();
    // A record gone from the store has no values yet: the others read as null.
    if (m_values.size() < m_entity->attributes.size()) m_values.resize(m_entity->attributes.size());
    m_values[static_cast<std::size_t>(attribute - m_entity->attributes.data())] = std::move(value);
    // Only stored objects are reported as changed; an inserted object is already pending as a
    // whole.
    if (m_context && m_state == State::Stored) m_context->objectChanged(*this);
    return {};
}

std::optional<std::int64_t> ManagedObject::integerValue(const std::string& key) const {
    const auto index = indexOf(key);
    if (!index) return std::nullopt;
    const Value& v = valueAt(*index);
    if (!v.isInteger()) return std::nullopt;
    return v.asInteger();
}

std::optional<std::string> ManagedObject::stringValue(const std::string& key) const {
    const auto index = indexOf(key);
    if (!index) return std::nullopt;
    const Value& v = valueAt(*index);
    if (!v.isString()) return std::nullopt;
    return v.asString();
}

}  // namespace kit
