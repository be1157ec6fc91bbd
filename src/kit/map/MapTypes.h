#pragma once
#include <cmath>

#include "kit/core/Geometry.h"

namespace kit {

// Geographic coordinate in degrees.
struct Coordinate {
    double latitude = 0, longitude = 0;
    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

struct CoordinateSpan {
    double latitudeDelta = 0, longitudeDelta = 0;
    friend bool operator==(const CoordinateSpan&, const CoordinateSpan&) = default;
};

// A centre and a span, as the map shows regions.
struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    friend bool operator==(const CoordinateRegion&, const CoordinateRegion&) = default;
};

// Web Mercator "map points": the world is kMapWorldSize points wide and high, x grows east from
// longitude -180, y grows south from the top edge (latitude about 85.05).
constexpr double kMapWorldSize = 268435456.0;  // 256 * 2^20
constexpr double kMaxZoom = 20;
constexpr double kEarthRadius = 6378137.0;  // metres, the projection's sphere
constexpr double kMaxMercatorLatitude = 85.05112877980659;

struct MapPoint {
    double x = 0, y = 0;
    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

struct MapRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const MapRect&, const MapRect&) = default;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isNull() const { return std::isinf(x) || std::isinf(y); }
    // The smallest rectangle holding both (a zero-size rectangle counts as its point).
    MapRect unionWith(const MapRect& o) const {
        double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool contains(MapPoint p) const { return p.x >= x && p.x <= maxX() && p.y >= y && p.y <= maxY(); }
};

// Projection. Latitudes beyond the projection's limit are clamped to it.
MapPoint mapPointForCoordinate(Coordinate c);
Coordinate coordinateForMapPoint(MapPoint p);
// Metres on the ground covered by one map point at a latitude.
double metersPerMapPointAtLatitude(double latitude);
// The map rectangle that a region covers (its corners projected).
MapRect mapRectForRegion(const CoordinateRegion& r);
CoordinateRegion regionForMapRect(const MapRect& r);
// A region of the given extent in metres (north-south, east-west) about a centre.
CoordinateRegion regionWithDistance(Coordinate center, double latitudinalMeters, double longitudinalMeters);

// Zoom z: the world is 256 * 2^z screen points wide, so one screen point covers
// kMapWorldSize / (256 * 2^z) map points.
inline double mapPointsPerScreenPoint(double zoom) {
    return kMapWorldSize / (256.0 * std::exp2(zoom));
}
inline double zoomForMapPointsPerScreenPoint(double mpp) {
    return std::log2(kMapWorldSize / (256.0 * mpp));
}

// The camera: the map looks straight down from `distance` metres above the centre with a
// vertical field of view of 30 degrees, so the ground height shown at the centre is
// 2 * distance * tan 15.
double centerCoordinateDistance(double zoom, double centerLatitude, double viewHeightPoints);
double zoomForCenterCoordinateDistance(double distance, double centerLatitude, double viewHeightPoints);

}  // namespace kit
