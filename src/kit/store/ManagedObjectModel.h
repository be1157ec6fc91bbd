#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/core/Value.h"

namespace kit {

enum class AttributeType { Int16, Int32, Int64, Double, Bool, String };

// Name used in model files ("int16", "string", ...).
const char* attributeTypeName(AttributeType type);

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    bool optional = true;
    // Value a new object starts with; null when the model gives none.
    Value defaultValue;
};

struct EntityDescription {
    std::string name;
    std::vector<AttributeDescription> attributes;

    const AttributeDescription* attribute(const std::string& name) const;
};

// The data model of a records store: entities with typed attributes, no relationships.
//
// Model files are JSON:
//   { "name": "DbData",
//     "entities": [
//       { "name": "SoundData",
//         "attributes": [
//           { "name": "maximum", "type": "int16", "optional": false, "default": 0 },
//           { "name": "place", "type": "string", "optional": true } ] } ] }
// Types: int16, int32, int64, double, bool, string. "optional" defaults to true, "default" to
// none. Entity and attribute names start with a letter and hold letters, digits and '_'; they
// are unique (ignoring case) within their scope.
class ManagedObjectModel {
public:
    ManagedObjectModel() = default;  // an empty model
    // Parses a model; `source` names the file in error descriptions.
    static Result<std::shared_ptr<const ManagedObjectModel>> fromJson(const std::string& text,
                                                                      const std::string& source);
    static Result<std::shared_ptr<const ManagedObjectModel>> load(const std::filesystem::path& file);
    // The model resource `name`.json, found through kit::Paths::resource.
    static Result<std::shared_ptr<const ManagedObjectModel>> named(const std::string& name);

    const std::string& name() const { return m_name; }
    const std::vector<EntityDescription>& entities() const { return m_entities; }
    const EntityDescription* entity(const std::string& name) const;

    // Checks that `value` is of the attribute's kind (null passes).
    static Status checkKind(const EntityDescription& entity, const AttributeDescription& attribute, const Value& value);
    // Checks that `value` fits the attribute: type, 16/32-bit range, presence. The error names
    // the entity and the attribute.
    static Status validate(const EntityDescription& entity, const AttributeDescription& attribute, const Value& value);

private:
    std::string m_name;
    std::vector<EntityDescription> m_entities;
};

}  // namespace kit
