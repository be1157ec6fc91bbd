#pragma once
#include <algorithm>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

// Image placement shared by the widgets that draw pictures.
namespace widget_support {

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

// The colour showing behind a view's own drawing: its background laid over the nearest view
// above it whose background is at least half opaque (white where none is: a window's default).
inline Color backdropColor(const View& v) {
    std::vector<Color> layers;
    Color base = Color::whiteColor();
    for (const View* p = &v; p; p = p->superview()) {
        Color c = p->backgroundColor();
        if (c.a >= 0.5) {
            base = c.withAlpha(1);
            break;
        }
        if (c.a > 0) layers.push_back(c);
    }
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        base = {base.r + (it->r - base.r) * it->a, base.g + (it->g - base.g) * it->a, base.b + (it->b - base.b) * it->a,
                1};
    return base;
}

// Black or white, whichever reads on `background`.
inline Color readableTextColor(const Color& background) {
    double luminance = 0.2126 * background.r + 0.7152 * background.g + 0.0722 * background.b;
    return luminance < 0.5 ? Color::whiteColor() : Color::black();
}

}  // namespace widget_support

}  // namespace kit
