#pragma once
#include <string>

#include "kit/map/MapTypes.h"

// How a map region came about: a gesture made the view narrower or wider, or it kept its width
// (dragged) or the program set it.
enum class ZoomMode { zoomIn, zoomOut, none };

inline const char* zoomModeName(ZoomMode m) {
    switch (m) {
        case ZoomMode::zoomIn:
            return "zoomIn";
        case ZoomMode::zoomOut:
            return "zoomOut";
        case ZoomMode::none:
            return "none";
    }
    return "none";
}

// A map region with the zoom mode that produced it. The zero value means no region yet.
struct RegionData {
    kit::CoordinateRegion region;
    ZoomMode zoomMode = ZoomMode::none;
    friend bool operator==(const RegionData&, const RegionData&) = default;
};
