#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/Result.h"
#include "kit/core/Value.h"
#include "kit/gfx/Color.h"
#include "kit/gfx/Font.h"

namespace kit {

class View;
enum class ContentMode;
enum class ImageFilter;

// Strict decoders of interface-file values. A value of the wrong kind is an error saying what was
// expected ("hidden": "no" is not a bool, "tag": "x" not an integer); nothing is guessed.
namespace decode {

// A short description of a value for an error message: its kind, and a short value as written.
std::string describe(const Value& v);

Result<bool> boolean(const Value& v);
// A whole number (an integer, or a number with no fraction) within the range of int.
Result<int> integer(const Value& v);
// A finite number.
Result<double> number(const Value& v);
Result<std::string> string(const Value& v);
// A list of strings.
Result<std::vector<std::string>> strings(const Value& v);
// "#RRGGBB", "#RRGGBBAA", a name ("white", "clear", ...) or [r, g, b] / [r, g, b, a] in 0...1.
Result<Color> color(const Value& v);
// Like color(), and null clears the colour.
Result<std::optional<Color>> optionalColor(const Value& v);
// A point size (the system font), or {"size": n} with "name" (a font by name) or "weight"
// ("ultraLight" ... "black").
Result<Font> font(const Value& v);

// The names of an enumeration in interface files, in both directions.
template <typename E>
class EnumTable {
public:
    EnumTable(std::initializer_list<std::pair<const char*, E>> entries) : m_entries(entries) {}
    Result<E> operator()(const Value& v) const {
        if (v.isString())
            for (auto& [name, e] : m_entries)
                if (v.asString() == name) return e;
        std::string names;
        for (auto& [name, e] : m_entries) names += (names.empty() ? "\"" : ", \"") + std::string(name) + "\"";
        return Error{"expected one of " + names + ", got " + describe(v)};
    }
    // The first name given for `e` (several names may decode to one value).
    const char* name(E e) const {
        for (auto& [name, x] : m_entries)
            if (x == e) return name;
        return "";
    }

private:
    std::vector<std::pair<const char*, E>> m_entries;
};

extern const EnumTable<TextAlignment> textAlignment;
extern const EnumTable<LineBreak> lineBreak;
extern const EnumTable<FontWeight> fontWeight;
extern const EnumTable<ContentMode> contentMode;
extern const EnumTable<ImageFilter> imageFilter;

}  // namespace decode

// The interface-file form of a value, as dumps show it.
namespace encode {
inline Value of(bool b) {
    return Value(b);
}
inline Value of(int i) {
    return Value(static_cast<std::int64_t>(i));
}
inline Value of(double d) {
    return Value(d);
}
inline Value of(const std::string& s) {
    return Value(s);
}
Value of(const std::vector<std::string>& list);
Value of(const Color& c);  // "#RRGGBBAA"
Value of(const std::optional<Color>& c);
Value of(const Font& f);  // {"name"|"weight", "size"}
}  // namespace encode

// One property of a view class: its interface-file key, how a value is applied (decoded, then set
// through the class's setter, which invalidates what it changes) and, for dumps, how it is read back.
struct PropertyDescriptor {
    std::string key;
    std::function<Status(View&, const Value&)> set;
    std::function<Value(const View&)> get;  // empty: not shown in dumps; a null reading is left out
};

// The properties a view class declares, after those of its base class. One table per class serves
// the interface loader (View::setProperty), dumps (View::describeProperties) and tours (which read
// dumps). A class declares it once, in its .cpp:
//
//     const PropertyTable& ToggleSwitch::propertyTable() {
//         static const PropertyTable table = PropertyTable::extending<ToggleSwitch>(Control::propertyTable())
//             .add("on", decode::boolean, &ToggleSwitch::isOn, [](ToggleSwitch& s, bool on) { s.setOn(on); })
//             .add("onTintColor", decode::color, &ToggleSwitch::onTintColor, &ToggleSwitch::setOnTintColor,
//                  PropertyTable::NotDumped);
//         return table;
//     }
//     const PropertyTable& ToggleSwitch::properties() const { return propertyTable(); }
//
// (the header declares both with KIT_DECLARE_PROPERTIES()).
class PropertyTable {
public:
    enum Dump { Dumped, NotDumped };

    PropertyTable() = default;
    explicit PropertyTable(const PropertyTable* base) : m_base(base) {}

    // A table builder for view class V on top of `base`.
    template <typename V>
    class Builder;
    template <typename V>
    static Builder<V> extending(const PropertyTable& base);
    template <typename V>
    static Builder<V> root();

    // The property for `key`, in this class or a base class (the most derived one wins).
    const PropertyDescriptor* find(const std::string& key) const;
    // Every property, base classes first; a key redeclared by a subclass is listed once.
    void forEach(const std::function<void(const PropertyDescriptor&)>& fn) const;
    std::vector<std::string> keys() const;

    void add(PropertyDescriptor d) { m_own.push_back(std::move(d)); }

private:
    const PropertyTable* m_base = nullptr;
    std::vector<PropertyDescriptor> m_own;
};

template <typename V>
class PropertyTable::Builder {
public:
    explicit Builder(const PropertyTable* base) : m_table(base) {}

    // `decoder(const Value&) -> Result<T>`; `getter(const V&) -> T` (a member function or field
    // pointer, or a callable); `setter(V&, T)` (a member function pointer or a callable).
    template <typename Decoder, typename Getter, typename Setter>
    Builder& add(std::string key, Decoder decoder, Getter getter, Setter setter, Dump dump = Dumped) {
        PropertyDescriptor d;
        d.key = key;
        d.set = decodedSetter(key, decoder, setter);
        if (dump == Dumped)
            d.get = [getter](const View& view) { return encode::of(std::invoke(getter, static_cast<const V&>(view))); };
        m_table.add(std::move(d));
        return *this;
    }
    // An enumeration, decoded and dumped through its name table.
    template <typename E, typename Getter, typename Setter>
    Builder& add(std::string key, const decode::EnumTable<E>& names, Getter getter, Setter setter, Dump dump = Dumped) {
        PropertyDescriptor d;
        d.key = key;
        d.set = decodedSetter(key, std::cref(names), setter);
        if (dump == Dumped)
            d.get = [&names, getter](const View& view) {
                return Value(std::string(names.name(std::invoke(getter, static_cast<const V&>(view)))));
            };
        m_table.add(std::move(d));
        return *this;
    }
    // A property that is set only (an image given by name, say) with its own dump reader, or none.
    template <typename Decoder, typename Setter>
    Builder& setOnly(std::string key, Decoder decoder, Setter setter, std::function<Value(const V&)> dumpAs = nullptr) {
        PropertyDescriptor d;
        d.key = key;
        d.set = decodedSetter(key, decoder, setter);
        if (dumpAs) d.get = [dumpAs](const View& view) { return dumpAs(static_cast<const V&>(view)); };
        m_table.add(std::move(d));
        return *this;
    }
    // A value shown in dumps only (a state no interface file sets). Over a key a base class
    // declares, the base's setter still applies: a subclass may show what its base does not.
    // `read` returns null to leave the key out of the dump.
    Builder& dumpOnly(std::string key, std::function<Value(const V&)> read) {
        PropertyDescriptor d;
        d.key = std::move(key);
        if (auto* inherited = m_table.find(d.key)) d.set = inherited->set;
        d.get = [read](const View& view) { return read(static_cast<const V&>(view)); };
        m_table.add(std::move(d));
        return *this;
    }
    operator PropertyTable() const { return m_table; }

private:
    // Decodes a value with `decoder` and hands it to `setter`; a value that does not decode is an
    // error naming the key.
    template <typename Decoder, typename Setter>
    static std::function<Status(View&, const Value&)> decodedSetter(const std::string& key, Decoder decoder,
                                                                    Setter setter) {
        return [decoder, setter, key](View& view, const Value& value) -> Status {
            auto decoded = std::invoke(decoder, value);
            if (!decoded) return Error{"\"" + key + "\": " + decoded.error().description};
            std::invoke(setter, static_cast<V&>(view), std::move(*decoded));
            return {};
        };
    }

    PropertyTable m_table;
};

template <typename V>
PropertyTable::Builder<V> PropertyTable::extending(const PropertyTable& base) {
    return Builder<V>(&base);
}
template <typename V>
PropertyTable::Builder<V> PropertyTable::root() {
    return Builder<V>(nullptr);
}

}  // namespace kit

// In a view class's declaration: the class's own table and the virtual accessor the loader and
// dumps use.
#define KIT_DECLARE_PROPERTIES()                              \
    static const ::kit::PropertyTable& propertyTable();       \
    const ::kit::PropertyTable& properties() const override { \
        return propertyTable();                               \
    }
