/*
 * Parses a JSON data model into an immutable ManagedObjectModel of named entities with typed
 * attributes. It rejects unknown keys, bad names, duplicates that differ only in case, unknown
 * types and defaults that do not fit. load reads a size-capped file and named finds a model
 * resource; both end in fromJson. validate and checkKind check one value against an attribute's
 * type, optionality and integer range; fromJson uses them for defaults. Each parse error names the
 * model source and, where known, the JSON element.
 */
#include "kit/store/ManagedObjectModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/core/internal/JsonParse.h"

namespace kit {

namespace {

using nlohmann::json;

// For example, source m.json, element entities[0] "Item" and problem P give: Data model m.json,
// entities[0] "Item": P. An empty element is left out.
Error modelError(const std::string& source, const std::string& element, const std::string& problem) {
    Error e;
    e.description = "Data model " + source + (element.empty() ? "" : ", " + element) + ": " + problem;
    e.domain = "kit.store.model";
    return e;
}

// A letter must come first, then letters, digits or '_'. Names that are empty or start with '_' or
// a digit are rejected, which keeps attribute names apart from the store's _pk key column.
bool isIdentifier(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Lowercases byte by byte, so duplicate checks ignore case: Item and ITEM collide.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// An exact, case-sensitive match against attributeTypeName, so Int16 or INT16 is unknown.
std::optional<AttributeType> typeNamed(const std::string& name) {
    for (auto t : {AttributeType::Int16, AttributeType::Int32, AttributeType::Int64, AttributeType::Double,
                   AttributeType::Bool, AttributeType::String}) {
        if (name == attributeTypeName(t)) return t;
    }
    return std::nullopt;
}

// The JSON default of an attribute as a kit::Value of its kind; nothing when it does not fit.
std::optional<Value> defaultFromJson(const json& j, AttributeType type) {
    // JSON null gives a null Value for any type, and fromJson then skips validating it.
    if (j.is_null()) return Value();
    switch (type) {
        case AttributeType::Int16:
        case AttributeType::Int32:
        case AttributeType::Int64:
            // Integer kinds take JSON integers only; 3.5 or "3" gives nothing, and the caller
            // reports a wrong default.
            if (j.is_number_integer()) return Value(static_cast<long long>(j.get<std::int64_t>()));
            if (j.is_number_unsigned() &&
                j.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return Value(static_cast<long long>(j.get<std::uint64_t>()));
            return std::nullopt;
        case AttributeType::Double:
            // Double takes any JSON number, integers included, converted to double.
            if (j.is_number()) return Value(j.get<double>());
            return std::nullopt;
        case AttributeType::Bool:
            if (j.is_boolean()) return Value(j.get<bool>());
            return std::nullopt;
        case AttributeType::String:
            if (j.is_string()) return Value(j.get<std::string>());
            return std::nullopt;
    }
    return std::nullopt;
}

// Used in kind errors: numbers appear as their value, other kinds as a word, never as the string's
// content.
std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::Type::Integer:
            return fmt::format("{}", v.asInteger());
        case Value::Type::Double:
            return fmt::format("{}", v.asDouble());
        case Value::Type::String:
            return "text";
        case Value::Type::Bool:
            return "a truth value";
        case Value::Type::Null:
            return "no value";
        default:
            return "a value of another kind";
    }
}

}  // namespace

// These names are the JSON type strings that typeNamed accepts; '?' is returned only for a value
// outside the enumeration.
const char* attributeTypeName(AttributeType type) {
    switch (type) {
        case AttributeType::Int16:
            return "int16";
        case AttributeType::Int32:
            return "int32";
        case AttributeType::Int64:
            return "int64";
        case AttributeType::Double:
            return "double";
        case AttributeType::Bool:
            return "bool";
        case AttributeType::String:
            return "string";
    }
    return "?";
}

// Linear, case-sensitive search: the first match wins, and the result is null when there is none.
const AttributeDescription* EntityDescription::attribute(const std::string& key) const {
    for (const auto& a : attributes) {
        if (a.name == key) return &a;
    }
    return nullptr;
}

// Same linear, case-sensitive lookup over entities; null for an unknown name.
const EntityDescription* ManagedObjectModel::entity(const std::string& entityName) const {
    for (const auto& e : m_entities) {
        if (e.name == entityName) return &e;
    }
    return nullptr;
}

Result<std::shared_ptr<const ManagedObjectModel>> ManagedObjectModel::fromJson(const std::string& text,
                                                                               const std::string& source) {
    json root;
    // A parse failure reports the parser's own reason.
    if (std::string why; !internal::parseJson(text, root, why))
        return modelError(source, "", "not valid JSON (" + why + ")");
    if (!root.is_object()) return modelError(source, "", "the top level must be an object");
    // Unknown top-level keys are errors, not ignored.
    for (const auto& [key, _] : root.items()) {
        if (key != "name" && key != "entities") return modelError(source, "", "unknown key \"" + key + "\"");
    }
    auto model = std::make_shared<ManagedObjectModel>();
    // The model name must be non-empty text; the identifier rule does not apply to it.
    if (!root.contains("name") || !root["name"].is_string() || root["name"].get<std::string>().empty()) {
        return modelError(source, "name", "the model needs a name (text)");
    }
    model->m_name = root["name"].get<std::string>();
    if (!root.contains("entities") || !root["entities"].is_array()) {
        return modelError(source, "entities", "must be a list of entities");
    }
    std::set<std::string> entityNames;
    const auto& entities = root["entities"];
    // Entities keep the order of the JSON list.
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const json& je = entities[i];
        std::string where = fmt::format("entities[{}]", i);
        if (!je.is_object()) return modelError(source, where, "an entity must be an object");
        // The name joins the location as soon as it is text, so later errors read, for example,
        // entities[2] "Item".
        if (je.contains("name") && je["name"].is_string()) where += " \"" + je["name"].get<std::string>() + "\"";
        for (const auto& [key, _] : je.items()) {
            if (key != "name" && key != "attributes") return modelError(source, where, "unknown key \"" + key + "\"");
        }
        if (!je.contains("name") || !je["name"].is_string() || !isIdentifier(je["name"].get<std::string>())) {
            return modelError(source, where,
                              "the entity name must be text starting with a letter, of letters, digits and '_'");
        }
        EntityDescription entity;
        entity.name = je["name"].get<std::string>();
        // Entity names must be unique across the model, ignoring case.
        if (!entityNames.insert(lower(entity.name)).second) {
            return modelError(source, where, "a second entity of the same name");
        }
        if (!je.contains("attributes") || !je["attributes"].is_array()) {
            return modelError(source, where + ".attributes", "must be a list of attributes");
        }
        // Attribute names need to be unique only within their entity.
        std::set<std::string> attributeNames;
        const auto& attributes = je["attributes"];
        for (std::size_t k = 0; k < attributes.size(); ++k) {
            const json& ja = attributes[k];
            std::string at = fmt::format("{}.attributes[{}]", where, k);
            if (!ja.is_object()) return modelError(source, at, "an attribute must be an object");
            if (ja.contains("name") && ja["name"].is_string()) at += " \"" + ja["name"].get<std::string>() + "\"";
            for (const auto& [key, _] : ja.items()) {
                if (key != "name" && key != "type" && key != "optional" && key != "default") {
                    return modelError(source, at, "unknown key \"" + key + "\"");
                }
            }
            if (!ja.contains("name") || !ja["name"].is_string() || !isIdentifier(ja["name"].get<std::string>())) {
                return modelError(source, at,
                                  "the attribute name must be text starting with a letter, of letters, digits and '_'");
            }
            AttributeDescription attribute;
            attribute.name = ja["name"].get<std::string>();
            if (!attributeNames.insert(lower(attribute.name)).second) {
                return modelError(source, at, "a second attribute of the same name");
            }
            if (!ja.contains("type") || !ja["type"].is_string()) {
                return modelError(source, at, "the attribute needs a type");
            }
            auto type = typeNamed(ja["type"].get<std::string>());
            if (!type) {
                return modelError(source, at,
                                  "unknown type \"" + ja["type"].get<std::string>() +
                                      "\" (int16, int32, int64, double, bool or string)");
            }
            attribute.type = *type;
            // When the key is absent, `optional` keeps its default.
            if (ja.contains("optional")) {
                if (!ja["optional"].is_boolean()) return modelError(source, at, "\"optional\" must be true or false");
                attribute.optional = ja["optional"].get<bool>();
            }
            if (ja.contains("default")) {
                auto value = defaultFromJson(ja["default"], attribute.type);
                if (!value) {
                    return modelError(source, at,
                                      std::string("the default is not a ") + attributeTypeName(attribute.type));
                }
                // A non-null default must pass the same validation as a saved value, so an int16
                // default of 40000 is rejected. Only the entity's name is set at this point, and
                // the messages use nothing else.
                if (!value->isNull()) {
                    if (auto st = validate(entity, attribute, *value); !st) {
                        return modelError(source, at, "bad default: " + st.error().description);
                    }
                }
                attribute.defaultValue = std::move(*value);
            }
            entity.attributes.push_back(std::move(attribute));
        }
        model->m_entities.push_back(std::move(entity));
    }
    // The finished model is handed out as const, so it cannot change after validation.
    return std::shared_ptr<const ManagedObjectModel>(std::move(model));
}

Result<std::shared_ptr<const ManagedObjectModel>> ManagedObjectModel::load(const std::filesystem::path& file) {
    // Far more than a data model of a few entities takes.
    constexpr std::size_t kMaxModelBytes = std::size_t{4} << 20;
    // readRegularFile gives an error, no value for a missing file, or the text; both failures are
    // reported under the file's path.
    auto text = readRegularFile(file, kMaxModelBytes);
    if (!text) return modelError(file.string(), "", text.error().description);
    if (!text->has_value()) return modelError(file.string(), "", "the file cannot be read: there is no such file");
    return fromJson(**text, file.string());
}

// Looks up modelName.json among the resources; a missing resource fails before anything is read.
Result<std::shared_ptr<const ManagedObjectModel>> ManagedObjectModel::named(const std::string& modelName) {
    auto file = Paths::resource(modelName, "json");
    if (!file) return modelError(modelName + ".json", "", "the data model resource is missing");
    return load(*file);
}

// Null always passes here, since optionality is checked in validate. Double accepts integers, but
// integer kinds reject doubles.
Status ManagedObjectModel::checkKind(const EntityDescription& entity, const AttributeDescription& attribute,
                                     const Value& value) {
    if (value.isNull()) return {};
    bool ok = false;
    switch (attribute.type) {
        case AttributeType::Int16:
        case AttributeType::Int32:
        case AttributeType::Int64:
            ok = value.isInteger();
            break;
        case AttributeType::Double:
            ok = value.isInteger() || value.isDouble();
            break;
        case AttributeType::Bool:
            ok = value.isBool();
            break;
        case AttributeType::String:
            ok = value.isString();
            break;
    }
    if (ok) return {};
    Error e;
    e.description = fmt::format("{}.{} takes a {} value, not {}", entity.name, attribute.name,
                                attributeTypeName(attribute.type), describe(value));
    e.domain = "kit.store.validation";
    return e;
}

Status ManagedObjectModel::validate(const EntityDescription& entity, const AttributeDescription& attribute,
                                    const Value& value) {
    Error e;
    e.domain = "kit.store.validation";
    // A null value passes only when the attribute is optional.
    if (value.isNull()) {
        if (attribute.optional) return {};
        e.description = fmt::format("{}.{} is a required value", entity.name, attribute.name);
        return e;
    }
    if (auto st = checkKind(entity, attribute, value); !st) return st;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    const char* what = nullptr;
    // Only Int16 and Int32 get a range check; Int64 and the other types are done once the kind
    // check passes.
    if (attribute.type == AttributeType::Int16) {
        lo = std::numeric_limits<std::int16_t>::min();
        hi = std::numeric_limits<std::int16_t>::max();
        what = "16-bit";
    } else if (attribute.type == AttributeType::Int32) {
        lo = std::numeric_limits<std::int32_t>::min();
        hi = std::numeric_limits<std::int32_t>::max();
        what = "32-bit";
    } else {
        return {};
    }
    const auto v = value.asInteger();
    // For example, an int16 value of 40000 fails with the range -32768 to 32767.
    if (v < lo || v > hi) {
        e.description = fmt::format("{}.{}: {} is out of range for a {} integer ({} to {})", entity.name,
                                    attribute.name, v, what, lo, hi);
        return e;
    }
    return {};
}

}  // namespace kit
