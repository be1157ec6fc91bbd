/*
 * Decodes interface-file values into typed settings, with messages that say what was expected, and
 * encodes typed values back into their dump form. It also looks properties up along a chain of
 * per-class tables. Decoders return a Result and never coerce one kind into another, and encoders
 * produce what dumps show (a colour always comes back as #RRGGBBAA). PropertyTable::find walks
 * from the most derived table to the root, while forEach lists keys base-first but hands out the
 * most derived descriptor for each.
 */
#include "kit/ui/Property.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/View.h"

namespace kit {

namespace decode {

std::string describe(const Value& v) {
    if (v.isNull()) return "null";
    if (v.isArray()) return "a list";
    if (v.isDictionary()) return "an object";
    std::string json = v.toJson();
    // Long scalars are cut to 37 characters plus an ellipsis, so a message quotes at most 40;
    // lists and objects are named by kind only.
    if (json.size() > 40) json = json.substr(0, 37) + "...";
    if (v.isString()) return "the text " + json;
    return json;
}

Result<bool> boolean(const Value& v) {
    if (v.isBool()) return v.asBool();
    return Error{"expected true or false, got " + describe(v)};
}

Result<int> integer(const Value& v) {
    if (v.isInteger()) {
        auto i = v.asInteger();
        // An integer outside int's range falls through to the error rather than wrapping.
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) return static_cast<int>(i);
    } else if (v.isDouble()) {
        double d = v.asDouble();
        // A double such as 3.0 is accepted as 3; 3.5, NaN, infinity and values beyond int are
        // rejected.
        if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    return Error{"expected a whole number, got " + describe(v)};
}

Result<double> number(const Value& v) {
    if (v.isInteger()) return static_cast<double>(v.asInteger());
    // Non-finite doubles are refused, so NaN or infinity never reach a setter.
    if (v.isDouble() && std::isfinite(v.asDouble())) return v.asDouble();
    return Error{"expected a number, got " + describe(v)};
}

Result<std::string> string(const Value& v) {
    if (v.isString()) return v.asString();
    return Error{"expected text, got " + describe(v)};
}

Result<std::vector<std::string>> strings(const Value& v) {
    if (v.isArray()) {
        std::vector<std::string> out;
        for (auto& e : v.asArray()) {
            if (!e.isString()) return Error{"expected a list of texts, got one entry " + describe(e)};
            out.push_back(e.asString());
        }
        return out;
    }
    return Error{"expected a list of texts, got " + describe(v)};
}

Result<Color> color(const Value& v) {
    const Error wrong{"expected a colour (\"#RRGGBB\", \"#RRGGBBAA\", a name or [r, g, b, a]), got " + describe(v)};
    if (v.isArray()) {
        const auto& a = v.asArray();
        // A list of three channels keeps alpha 1 from the initial array; each channel must be a
        // number in 0...1, so [1, 0.5, 0] becomes Color{1, 0.5, 0, 1}.
        if (a.size() != 3 && a.size() != 4) return wrong;
        double c[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < a.size(); ++i) {
            auto n = number(a[i]);
            if (!n || *n < 0 || *n > 1) return wrong;
            c[i] = *n;
        }
        return Color{c[0], c[1], c[2], c[3]};
    }
    if (!v.isString()) return wrong;
    // Hex forms and names are left to colorFromValue; any string it does not recognise gets the
    // same message.
    if (auto c = colorFromValue(v)) return *c;
    return wrong;
}

Result<std::optional<Color>> optionalColor(const Value& v) {
    // Null is the one extra case: it decodes to an empty optional, which clears the colour.
    if (v.isNull()) return std::optional<Color>();
    auto c = color(v);
    if (!c) return c.error();
    return std::optional<Color>(*c);
}

// "natural" also decodes to Left, but name(Left) returns "left" because that entry comes first, so
// dumps never show "natural".
const EnumTable<TextAlignment> textAlignment{{"left", TextAlignment::Left},
                                             {"center", TextAlignment::Center},
                                             {"right", TextAlignment::Right},
                                             {"justified", TextAlignment::Justified},
                                             {"natural", TextAlignment::Left}};
const EnumTable<LineBreak> lineBreak{{"wordWrap", LineBreak::WordWrap},
                                     {"charWrap", LineBreak::CharWrap},
                                     {"clip", LineBreak::Clip},
                                     {"truncateHead", LineBreak::TruncateHead},
                                     {"truncateTail", LineBreak::TruncateTail},
                                     {"truncateMiddle", LineBreak::TruncateMiddle}};
const EnumTable<FontWeight> fontWeight{{"ultraLight", FontWeight::UltraLight},
                                       {"thin", FontWeight::Thin},
                                       {"light", FontWeight::Light},
                                       {"regular", FontWeight::Regular},
                                       {"medium", FontWeight::Medium},
                                       {"semibold", FontWeight::Semibold},
                                       {"bold", FontWeight::Bold},
                                       {"heavy", FontWeight::Heavy},
                                       {"black", FontWeight::Black}};

const EnumTable<ContentMode> contentMode{{"scaleToFill", ContentMode::ScaleToFill},
                                         {"scaleAspectFit", ContentMode::ScaleAspectFit},
                                         {"scaleAspectFill", ContentMode::ScaleAspectFill},
                                         {"center", ContentMode::Center},
                                         {"top", ContentMode::Top},
                                         {"bottom", ContentMode::Bottom},
                                         {"left", ContentMode::Left},
                                         {"right", ContentMode::Right}};
const EnumTable<ImageFilter> imageFilter{{"linear", ImageFilter::Linear}, {"nearest", ImageFilter::Nearest}};

Result<Font> font(const Value& v) {
    const std::string expected = "expected a font (a size, or {\"size\": n} with \"name\" or \"weight\"), got ";
    // A bare number is a size for the system font; zero or a negative size is refused.
    if (v.isInteger() || v.isDouble()) {
        auto size = number(v);
        if (!size || *size <= 0) return Error{expected + describe(v)};
        return Font::system(*size);
    }
    if (!v.isDictionary()) return Error{expected + describe(v)};
    const auto& d = v.asDictionary();
    // Unknown keys are errors rather than being ignored, so a misspelt key is reported.
    for (auto& [k, x] : d)
        if (k != "size" && k != "name" && k != "weight")
            return Error{"a font takes \"size\", \"name\" and \"weight\", not \"" + k + "\""};
    // Without "size" the font is 17 points.
    double size = 17;
    if (auto it = d.find("size"); it != d.end()) {
        auto n = number(it->second);
        if (!n || *n <= 0) return Error{"a font's \"size\": expected a positive number, got " + describe(it->second)};
        size = *n;
    }
    if (auto it = d.find("name"); it != d.end()) {
        auto name = string(it->second);
        if (!name) return Error{"a font's \"name\": " + name.error().description};
        // "name" and "weight" exclude each other; this check runs after the name has decoded, so a
        // bad name is reported first.
        if (d.count("weight")) return Error{"a font takes a \"name\" or a \"weight\", not both"};
        return Font::named(*name, size);
    }
    FontWeight weight = FontWeight::Regular;
    if (auto it = d.find("weight"); it != d.end()) {
        auto w = fontWeight(it->second);
        if (!w) return Error{"a font's \"weight\": " + w.error().description};
        weight = *w;
    }
    return Font::system(size, weight);
}

}  // namespace decode

namespace encode {

Value of(const std::vector<std::string>& list) {
    Value::Array a;
    for (auto& s : list) a.push_back(s);
    return Value(std::move(a));
}

Value of(const Color& c) {
    // Each channel is clamped to 0...1 and rounded to 0...255; 0.5 gives 128 (0x80).
    auto channel = [](double x) { return static_cast<unsigned>(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
    // Nine characters plus the terminator fit "#RRGGBBAA".
    char buf[10];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", channel(c.r), channel(c.g), channel(c.b), channel(c.a));
    return Value(std::string(buf));
}

Value of(const std::optional<Color>& c) {
    return c ? of(*c) : Value();
}

Value of(const Font& f) {
    Value::Dictionary d;
    // A named font dumps its name, any other its weight name, matching decode::font, which refuses
    // both together.
    if (!f.name().empty())
        d["name"] = f.name();
    else
        d["weight"] = std::string(decode::fontWeight.name(f.weight()));
    d["size"] = f.pointSize();
    return Value(std::move(d));
}

}  // namespace encode

const PropertyDescriptor* PropertyTable::find(const std::string& key) const {
    // Walks from this table to the root, so a key redeclared in a subclass is found before the
    // base's.
    for (auto* t = this; t; t = t->m_base)
        for (auto& d : t->m_own)
            if (d.key == key) return &d;
    return nullptr;
}

void PropertyTable::forEach(const std::function<void(const PropertyDescriptor&)>& fn) const {
    std::vector<const PropertyTable*> chain;
    // The chain is collected leaf-first, then visited in reverse so base-class keys come first.
    for (auto* t = this; t; t = t->m_base) chain.push_back(t);
    std::set<std::string> seen;
    // The first table declaring a key (the most basic one) fixes its position, but find() supplies
    // the most derived descriptor: a base key redeclared by a subclass is listed in the base's
    // place with the subclass's setter and getter.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (auto& d : (*it)->m_own)
            if (seen.insert(d.key).second) fn(*find(d.key));
}

std::vector<std::string> PropertyTable::keys() const {
    std::vector<std::string> out;
    // Order follows forEach: base classes first, each key once.
    forEach([&](const PropertyDescriptor& d) { out.push_back(d.key); });
    return out;
}

}  // namespace kit
