/*
 * Converts Value to and from JSON through nlohmann's tree and gives lenient numeric and boolean
 * reads. fromJson parses with internal::parseJson and then walks the tree with fromJ; toJson
 * builds a tree with toJ and dumps it. A date travels as the one-member object {"$date": seconds},
 * which comes back as a date only when that member is a number.
 */
#include "kit/core/Value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "kit/core/internal/JsonParse.h"

namespace kit {

using nlohmann::json;

std::optional<std::int64_t> Value::toInteger() const {
    switch (type()) {
        case Type::Integer:
            return asInteger();
        case Type::Bool:
            return asBool() ? 1 : 0;
        case Type::Double: {
            double d = asDouble();
            // 9.2e18 lies just below 2^63 (about 9.223e18), so the cast that follows stays within
            // int64; larger magnitudes, infinities and NaN give nothing instead of an out-of-range
            // conversion.
            if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
            // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<std::int64_t>(d);
        }
        case Type::String: {
            const auto& s = asString();
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            // from_chars reads only the leading digits, so "12abc" gives 12 and "3.5" gives 3; p
            // != s.data() requires at least one digit. A leading '+' or space fails here.
            if (ec == std::errc() && p != s.data()) return v;
            // Reached when no int64 prefix parses: ".5" gives 0 through the double, while
            // "99999999999999999999" overflows int64, reads as 1e20 and is refused by the bound.
            if (auto d = toDouble()) {
                if (std::isfinite(*d) && std::fabs(*d) < 9.2e18) return static_cast<std::int64_t>(*d);
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> Value::toDouble() const {
    switch (type()) {
        case Type::Integer:
            return static_cast<double>(asInteger());
        case Type::Double:
            return asDouble();
        case Type::Bool:
            return asBool() ? 1.0 : 0.0;
        case Type::String: {
            const auto& s = asString();
            double v = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec == std::errc() && p != s.data()) return v;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<bool> Value::toBool() const {
    switch (type()) {
        case Type::Bool:
            return asBool();
        case Type::Integer:
            return asInteger() != 0;
        case Type::Double:
            return asDouble() != 0;
        case Type::String: {
            const auto& s = asString();
            if (s == "YES" || s == "yes" || s == "true" || s == "TRUE") return true;
            // Other text goes through toInteger: "0" is false, "2" true, and non-numeric text such
            // as "no" is false rather than nothing.
            if (auto i = toInteger()) return *i != 0;
            return false;
        }
        default:
            return std::nullopt;
    }
}

namespace {
json toJ(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            return nullptr;
        case Value::Type::Bool:
            return v.asBool();
        case Value::Type::Integer:
            return v.asInteger();
        case Value::Type::Double:
            return v.asDouble();
        case Value::Type::String:
            return v.asString();
        case Value::Type::Date:
            return json{{"$date", v.asDate()}};
        case Value::Type::Array: {
            json a = json::array();
            for (const auto& e : v.asArray()) a.push_back(toJ(e));
            return a;
        }
        case Value::Type::Dictionary: {
            json o = json::object();
            for (const auto& [k, e] : v.asDictionary()) o[k] = toJ(e);
            return o;
        }
    }
    return nullptr;
}

Value fromJ(const json& j) {
    if (j.is_null()) return Value();
    if (j.is_boolean()) return Value(j.get<bool>());
    // Unsigned numbers past the signed range stay numbers of that size (as a double) instead of
    // wrapping round to negative ones.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return Value(static_cast<double>(j.get<std::uint64_t>()));
    // Unsigned values that reach here fit int64; nlohmann reports is_number_integer for both
    // signed and unsigned numbers.
    if (j.is_number_integer()) return Value(static_cast<long long>(j.get<std::int64_t>()));
    if (j.is_number_float()) return Value(j.get<double>());
    if (j.is_string()) return Value(j.get<std::string>());
    if (j.is_array()) {
        Value::Array a;
        for (const auto& e : j) a.push_back(fromJ(e));
        return Value(std::move(a));
    }
    if (j.is_object()) {
        // {"$date": "x"} or a second member beside "$date" keeps the object a plain dictionary.
        if (j.size() == 1 && j.contains("$date") && j["$date"].is_number())
            return Value::date(j["$date"].get<double>());
        Value::Dictionary d;
        for (auto it = j.begin(); it != j.end(); ++it) d.emplace(it.key(), fromJ(it.value()));
        return Value(std::move(d));
    }
    return Value();
}
}  // namespace

std::string Value::toJson(int indent) const {
    // -1 writes one compact line; ensure_ascii off keeps UTF-8 as is, and replace puts U+FFFD for
    // invalid UTF-8 instead of throwing.
    return toJ(*this).dump(indent, ' ', false, json::error_handler_t::replace);
}

std::optional<Value> Value::fromJson(const std::string& text, std::string* error) {
    json j;
    std::string why;
    // The reason is written only when the caller passed a place for it.
    if (!internal::parseJson(text, j, why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    return fromJ(j);  // the nesting is bounded, and so is this recursion
}

}  // namespace kit
