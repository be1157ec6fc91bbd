#pragma once
#include <algorithm>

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

}  // namespace widget_support

}  // namespace kit
