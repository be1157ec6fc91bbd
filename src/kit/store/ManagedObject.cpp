#include "kit/store/ManagedObject.h"

#include <fmt/format.h>

#include <atomic>

#include "kit/store/ManagedObjectContext.h"

namespace kit {

namespace {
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
    for (const auto& a : entity.attributes) {
        m_values[a.name] = a.defaultValue;
    }
}

ManagedObject::~ManagedObject() {
    if (m_context) m_context->forget(*this);
}

Value ManagedObject::value(const std::string& key) const {
    auto it = m_values.find(key);
    return it == m_values.end() ? Value() : it->second;
}

Status ManagedObject::setValue(const std::string& key, Value value) {
    const AttributeDescription* attribute = m_entity->attribute(key);
    if (!attribute) {
        Error e;
        e.description = fmt::format("{} has no attribute \"{}\"", m_entity->name, key);
        e.domain = "kit.store.validation";
        return e;
    }
    if (auto st = ManagedObjectModel::checkKind(*m_entity, *attribute, value); !st) return st;
    m_values[key] = std::move(value);
    if (m_context && m_state == State::Stored) m_context->objectChanged(*this);
    return {};
}

std::optional<std::int64_t> ManagedObject::integerValue(const std::string& key) const {
    auto it = m_values.find(key);
    if (it == m_values.end() || !it->second.isInteger()) return std::nullopt;
    return it->second.asInteger();
}

std::optional<std::string> ManagedObject::stringValue(const std::string& key) const {
    auto it = m_values.find(key);
    if (it == m_values.end() || !it->second.isString()) return std::nullopt;
    return it->second.asString();
}

}  // namespace kit
