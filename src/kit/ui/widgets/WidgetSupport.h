#pragma once
#include <algorithm>
#include <optional>
#include <utility>

#include "kit/gfx/Font.h"
#include "kit/ui/View.h"

namespace kit {

// Interface-file value parsing and image placement shared by the widgets.
namespace widget_support {

inline std::optional<Font> fontFromValue(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    auto& d = v.asDictionary();
    double size = 17;
    if (auto it = d.find("size"); it != d.end()) size = it->second.toDouble().value_or(17);
    if (auto it = d.find("name"); it != d.end() && it->second.isString())
        return Font::named(it->second.asString(), size);
    FontWeight w = FontWeight::Regular;
    if (auto it = d.find("weight"); it != d.end() && it->second.isString()) {
        const auto& s = it->second.asString();
        static const std::pair<const char*, FontWeight> names[] = {{"ultraLight", FontWeight::UltraLight},
                                                                   {"thin", FontWeight::Thin},
                                                                   {"light", FontWeight::Light},
                                                                   {"regular", FontWeight::Regular},
                                                                   {"medium", FontWeight::Medium},
                                                                   {"semibold", FontWeight::Semibold},
                                                                   {"bold", FontWeight::Bold},
                                                                   {"heavy", FontWeight::Heavy},
                                                                   {"black", FontWeight::Black}};
        bool found = false;
        for (auto& [n, fw] : names)
            if (s == n) {
                w = fw;
                found = true;
            }
        if (!found) return std::nullopt;
    }
    return Font::system(size, w);
}

inline std::optional<TextAlignment> alignmentFromValue(const Value& v) {
    if (!v.isString()) return std::nullopt;
    const auto& s = v.asString();
    if (s == "left" || s == "natural") return TextAlignment::Left;
    if (s == "center") return TextAlignment::Center;
    if (s == "right") return TextAlignment::Right;
    if (s == "justified") return TextAlignment::Justified;
    return std::nullopt;
}

inline std::optional<ContentMode> contentModeFromValue(const Value& v) {
    if (!v.isString()) return std::nullopt;
    static const std::pair<const char*, ContentMode> names[] = {{"scaleToFill", ContentMode::ScaleToFill},
                                                                {"scaleAspectFit", ContentMode::ScaleAspectFit},
                                                                {"scaleAspectFill", ContentMode::ScaleAspectFill},
                                                                {"center", ContentMode::Center},
                                                                {"top", ContentMode::Top},
                                                                {"bottom", ContentMode::Bottom},
                                                                {"left", ContentMode::Left},
                                                                {"right", ContentMode::Right}};
    for (auto& [n, m] : names)
        if (v.asString() == n) return m;
    return std::nullopt;
}

// Where an image of `img` points goes inside `bounds` for a content mode.
inline Rect placeImage(Size img, const Rect& b, ContentMode mode) {
    if (img.width <= 0 || img.height <= 0) return b;
    switch (mode) {
        case ContentMode::ScaleToFill:
            return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double sx = b.width() / img.width, sy = b.height() / img.height;
            double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = img.width * s, h = img.height * s;
            return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
        }
        case ContentMode::Center:
            return {b.midX() - img.width / 2, b.midY() - img.height / 2, img.width, img.height};
        case ContentMode::Top:
            return {b.midX() - img.width / 2, b.y(), img.width, img.height};
        case ContentMode::Bottom:
            return {b.midX() - img.width / 2, b.maxY() - img.height, img.width, img.height};
        case ContentMode::Left:
            return {b.x(), b.midY() - img.height / 2, img.width, img.height};
        case ContentMode::Right:
            return {b.maxX() - img.width, b.midY() - img.height / 2, img.width, img.height};
    }
    return b;
}

inline std::optional<Font> fontOrSizeFromValue(const Value& v) {
    if (auto n = v.toDouble(); n && !v.isString()) return Font::system(*n);
    if (!v.isDictionary()) return std::nullopt;
    auto& d = v.asDictionary();
    double size = 17;
    if (auto it = d.find("size"); it != d.end()) size = it->second.toDouble().value_or(17);
    if (auto it = d.find("name"); it != d.end() && it->second.isString())
        return Font::named(it->second.asString(), size);
    if (auto it = d.find("weight"); it != d.end() && it->second.isString()) {
        static const std::pair<const char*, FontWeight> names[] = {{"ultraLight", FontWeight::UltraLight},
                                                                   {"thin", FontWeight::Thin},
                                                                   {"light", FontWeight::Light},
                                                                   {"regular", FontWeight::Regular},
                                                                   {"medium", FontWeight::Medium},
                                                                   {"semibold", FontWeight::Semibold},
                                                                   {"bold", FontWeight::Bold},
                                                                   {"heavy", FontWeight::Heavy},
                                                                   {"black", FontWeight::Black}};
        for (auto& [n, w] : names)
            if (it->second.asString() == n) return Font::system(size, w);
        return std::nullopt;
    }
    return Font::system(size);
}

inline bool setColor(const Value& v, Color& out) {
    auto c = colorFromValue(v);
    if (!c) return false;
    out = *c;
    return true;
}

}  // namespace widget_support

}  // namespace kit
