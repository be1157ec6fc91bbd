/*
 * Turns JSON text into values and back, and reads object members with type checks. parse and dump
 * wrap the library so that failures come back as Result errors in the decoding or encoding domain
 * instead of exceptions. An ObjectReader is built over one object, and each typed getter goes
 * through member(), which looks up the key and checks its kind. Only the first failure is
 * recorded, and after that every getter returns its empty value, so a caller can read all fields
 * and then check ok() once. The reader holds a reference, so the value it was built on must
 * outlive it.
 */
#include "kit/net/Json.h"

#include "kit/core/internal/JsonParse.h"

namespace kit::json {

namespace {
// A shared null value that object() and array() return on failure; because it is static, the
// returned reference stays valid after the reader is gone.
const Json& nullJson() {
    static const Json n;
    return n;
}
const char* kindName(int kind) {
    // Indexed by the Kind enumerator's position, so this order must match String, Integer, Number,
    // Boolean, Object, Array: Kind::Number (2) gives "a number".
    static const char* names[] = {"a string", "an integer", "a number", "a boolean", "an object", "an array"};
    return names[kind];
}
// Every numeric storage kind reads as "a number"; null and any type not listed fall through to
// "null".
const char* foundName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string:
            return "a string";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "an array";
        default:
            return "null";
    }
}
}  // namespace

Error decodingError(int code, const std::string& detail) {
    // Only valueMissing gets the missing text; any other code, dataCorrupted included, gets the
    // wrong-format text.
    std::string text = code == valueMissing ? "The data couldn't be read because it is missing."
                                            : "The data couldn't be read because it isn't in the correct format.";
    Error e{text, code, decodingDomain};
    (void)detail;  // kept out of the description, which reads as the platform's
    return e;
}

Result<Json> parse(std::string_view text) {
    Json j;
    std::string why;
    bool tooDeep = false;
    // tooDeep tells a nesting failure apart from other parse failures, so it gets its own
    // description instead of the generic one.
    if (!internal::parseBoundedJson(text, j, why, &tooDeep)) {
        if (tooDeep) return Error{tooDeepDescription(), dataCorrupted, decodingDomain};
        return decodingError(dataCorrupted, "not JSON");
    }
    return j;
}

std::string tooDeepDescription() {
    return "The data couldn't be read because it is " + internal::tooDeepMessage() + ".";
}

Result<std::string> dump(const Json& value) {
    // The library's dump throws on strings it cannot write as UTF-8; the catch turns that into
    // invalidValue in the encoding domain.
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return Error{"The data couldn't be written because it isn't in the correct format.", invalidValue,
                     encodingDomain};
    }
}

ObjectReader::ObjectReader(const Json& value, std::string path) : m_value(value), m_path(std::move(path)) {
    // A null value counts as missing and any other non-object as corrupted; the error recorded
    // here makes every later getter return early, so a non-object value is never searched.
    if (!value.is_object()) fail(decodingError(value.is_null() ? valueMissing : dataCorrupted, m_path));
}

std::string ObjectReader::pathOf(const char* key) const {
    // With an empty path the key stands alone; path "items[2]" and key "id" give "items[2].id".
    return m_path.empty() ? std::string(key) : m_path + "." + key;
}

void ObjectReader::fail(const Error& e) {
    // Later calls are ignored, so error() always reports the earliest failure.
    if (!m_error) m_error = e;
}

const Json* ObjectReader::member(const char* key, Kind kind, bool required) {
    if (m_error) return nullptr;
    auto it = m_value.find(key);
    // A JSON null is treated like an absent key: for an optional member it yields nullptr with no
    // error, and for a required one it records valueMissing.
    if (it == m_value.end() || it->is_null()) {
        if (required) fail(decodingError(valueMissing, pathOf(key)));
        return nullptr;
    }
    const Json& v = *it;
    bool fits = false;
    switch (kind) {
        case Kind::String:
            fits = v.is_string();
            break;
        case Kind::Integer:
            fits = v.is_number_integer();
            break;
        // Number also accepts integers, so {"n": 3} reads as 3.0, while Integer rejects 1.5.
        case Kind::Number:
            fits = v.is_number();
            break;
        case Kind::Boolean:
            fits = v.is_boolean();
            break;
        case Kind::Object:
            fits = v.is_object();
            break;
        case Kind::Array:
            fits = v.is_array();
            break;
    }
    if (!fits) {
        // A wrong type records dataCorrupted even for an optional member, so {"a": "1"} read with
        // optInt64 still fails the reader.
        fail(decodingError(dataCorrupted,
                           pathOf(key) + ": expected " + kindName(static_cast<int>(kind)) + ", found " + foundName(v)));
        return nullptr;
    }
    return &v;
}

std::string ObjectReader::string(const char* key) {
    auto* v = member(key, Kind::String, true);
    // On failure the getters return an empty string, 0, 0.0, false or nullopt; these are
    // placeholders, and only ok() says whether a value is real.
    return v ? v->get<std::string>() : std::string();
}
std::optional<std::string> ObjectReader::optString(const char* key) {
    auto* v = member(key, Kind::String, false);
    return v ? std::optional(v->get<std::string>()) : std::nullopt;
}
std::int64_t ObjectReader::int64(const char* key) {
    auto* v = member(key, Kind::Integer, true);
    return v ? v->get<std::int64_t>() : 0;
}
std::optional<std::int64_t> ObjectReader::optInt64(const char* key) {
    auto* v = member(key, Kind::Integer, false);
    return v ? std::optional(v->get<std::int64_t>()) : std::nullopt;
}
double ObjectReader::number(const char* key) {
    auto* v = member(key, Kind::Number, true);
    return v ? v->get<double>() : 0.0;
}
std::optional<double> ObjectReader::optNumber(const char* key) {
    auto* v = member(key, Kind::Number, false);
    return v ? std::optional(v->get<double>()) : std::nullopt;
}
bool ObjectReader::boolean(const char* key) {
    auto* v = member(key, Kind::Boolean, true);
    return v ? v->get<bool>() : false;
}
std::optional<bool> ObjectReader::optBoolean(const char* key) {
    auto* v = member(key, Kind::Boolean, false);
    return v ? std::optional(v->get<bool>()) : std::nullopt;
}
const Json& ObjectReader::object(const char* key) {
    auto* v = member(key, Kind::Object, true);
    return v ? *v : nullJson();
}
const Json* ObjectReader::optObject(const char* key) {
    return member(key, Kind::Object, false);
}
const Json& ObjectReader::array(const char* key) {
    auto* v = member(key, Kind::Array, true);
    return v ? *v : nullJson();
}

}  // namespace kit::json
