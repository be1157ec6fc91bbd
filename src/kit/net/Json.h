#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Result.h"

namespace kit::json {

// Objects keep the order their members were written in.
using Json = nlohmann::ordered_json;

inline constexpr const char* decodingDomain = "kit.json.decoding";
inline constexpr const char* encodingDomain = "kit.json.encoding";
inline constexpr int dataCorrupted = 4864;  // not JSON, or a member of the wrong type
inline constexpr int valueMissing = 4865;   // a required member missing or null
inline constexpr int invalidValue = 4866;   // could not be written

Error decodingError(int code, const std::string& detail = "");

// Parses a whole text; anything that is not one JSON value is a decoding error, and so is a
// value nested deeper than the kit reads anywhere (256 levels), with its own description.
Result<Json> parse(std::string_view text);
// The description of that error.
std::string tooDeepDescription();
// Compact JSON (no spaces, members in their order). Invalid UTF-8 is an encoding error.
Result<std::string> dump(const Json& value);

// Strict reading of one object's members: a required member must be present and not null,
// every member present must have the expected type (1.5 is not an integer, "1" is not a number).
// The first failure is kept; later reads return empty values.
class ObjectReader {
public:
    explicit ObjectReader(const Json& value, std::string path = "");

    std::string string(const char* key);
    std::optional<std::string> optString(const char* key);
    std::int64_t int64(const char* key);
    std::optional<std::int64_t> optInt64(const char* key);
    double number(const char* key);
    std::optional<double> optNumber(const char* key);
    bool boolean(const char* key);
    std::optional<bool> optBoolean(const char* key);
    // The member itself, which must be an object (or an array); null Json when it is not.
    const Json& object(const char* key);
    const Json* optObject(const char* key);
    const Json& array(const char* key);

    // "a.b[2].c" for error texts.
    std::string pathOf(const char* key) const;
    bool ok() const { return !m_error.has_value(); }
    const Error& error() const { return *m_error; }
    // Records a failure found by the caller (a nested reader's), unless one is already kept.
    void fail(const Error& e);

private:
    enum class Kind { String, Integer, Number, Boolean, Object, Array };
    const Json* member(const char* key, Kind kind, bool required);

    const Json& m_value;
    std::string m_path;
    std::optional<Error> m_error;
};

}  // namespace kit::json
