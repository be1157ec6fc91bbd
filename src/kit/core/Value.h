#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kit {

// A typed property-list value: what the user-defaults store and notification user info hold.
// Integers and floats stay apart, so "a stored value that is not an integer" can be told.
class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Date, Array, Dictionary };
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value>;
    struct DateValue {
        double seconds = 0;  // since the epoch
        friend bool operator==(const DateValue&, const DateValue&) = default;
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(static_cast<std::int64_t>(i)) {}
    Value(long i) : m_v(static_cast<std::int64_t>(i)) {}
    Value(long long i) : m_v(static_cast<std::int64_t>(i)) {}
    Value(double d) : m_v(d) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(DateValue d) : m_v(d) {}
    Value(Array a) : m_v(std::move(a)) {}
    Value(Dictionary d) : m_v(std::move(d)) {}
    static Value date(double seconds) { return Value(DateValue{seconds}); }

    Type type() const { return static_cast<Type>(m_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble() || isBool(); }
    bool isString() const { return type() == Type::String; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    bool asBool() const { return std::get<bool>(m_v); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(m_v); }
    double asDouble() const { return std::get<double>(m_v); }
    const std::string& asString() const { return std::get<std::string>(m_v); }
    double asDate() const { return std::get<DateValue>(m_v).seconds; }
    const Array& asArray() const { return std::get<Array>(m_v); }
    Array& asArray() { return std::get<Array>(m_v); }
    const Dictionary& asDictionary() const { return std::get<Dictionary>(m_v); }
    Dictionary& asDictionary() { return std::get<Dictionary>(m_v); }

    // Lenient numeric reads, as the platform's typed accessors do: numbers convert, numeric
    // text is parsed, anything else gives nothing.
    std::optional<std::int64_t> toInteger() const;
    std::optional<double> toDouble() const;
    std::optional<bool> toBool() const;

    // JSON round trip keeping the types (dates as {"$date": seconds}). Text nested deeper than
    // 256 levels is refused; an error never quotes the text.
    std::string toJson(int indent = -1) const;
    static std::optional<Value> fromJson(const std::string& text, std::string* error = nullptr);

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, DateValue, Array, Dictionary> m_v;
};

}  // namespace kit
