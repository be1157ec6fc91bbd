/*
 * Converts between geographic coordinates and Web Mercator map points, and relates zoom levels,
 * map points and metres on the ground. mapPointForCoordinate and coordinateForMapPoint are the
 * projection pair, and the region and rectangle conversions are built on them.
 * metersPerMapPointAtLatitude and the header's zoom helpers feed the two camera-distance
 * functions, which undo each other for the same latitude and view height.
 */
#include "kit/map/MapTypes.h"

#include <algorithm>
#include <numbers>

namespace kit {

namespace {
constexpr double kMapPi = std::numbers::pi;
constexpr double kTan15 = 0.2679491924311227;  // tan(15 degrees)
}  // namespace

MapPoint mapPointForCoordinate(Coordinate c) {
    // Clamping keeps s away from ±1 so the log stays finite. Latitude 0 gives s = 0 and y = 0.5,
    // so the equator lands at kMapWorldSize / 2, as does longitude 0 on x.
    double lat = std::clamp(c.latitude, -kMaxMercatorLatitude, kMaxMercatorLatitude);
    double x = (c.longitude + 180.0) / 360.0;
    double s = std::sin(lat * kMapPi / 180.0);
    double y = 0.5 - std::log((1 + s) / (1 - s)) / (4 * kMapPi);
    return {x * kMapWorldSize, y * kMapWorldSize};
}

Coordinate coordinateForMapPoint(MapPoint p) {
    double x = p.x / kMapWorldSize, y = p.y / kMapWorldSize;
    double lon = x * 360.0 - 180.0;
    // This undoes the y formula above: y = 0.5 gives atan(exp(0)) = π/4, so latitude = 90 −
    // 360·(π/4)/π = 0. Longitude is neither wrapped nor clamped, so x outside the world yields
    // longitudes beyond ±180.
    double lat = 90.0 - 360.0 * std::atan(std::exp((y - 0.5) * 2 * kMapPi)) / kMapPi;
    return {lat, lon};
}

double metersPerMapPointAtLatitude(double latitude) {
    double lat = std::clamp(latitude, -kMaxMercatorLatitude, kMaxMercatorLatitude);
    // The equatorial circumference is spread over the world width, then shrunk by cos(latitude).
    return 2 * kMapPi * kEarthRadius * std::cos(lat * kMapPi / 180.0) / kMapWorldSize;
}

MapRect mapRectForRegion(const CoordinateRegion& r) {
    // Projects the north-west and south-east corners; min and abs keep width and height
    // non-negative even for a negative span.
    MapPoint a = mapPointForCoordinate(
        {r.center.latitude + r.span.latitudeDelta / 2, r.center.longitude - r.span.longitudeDelta / 2});
    MapPoint b = mapPointForCoordinate(
        {r.center.latitude - r.span.latitudeDelta / 2, r.center.longitude + r.span.longitudeDelta / 2});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

CoordinateRegion regionForMapRect(const MapRect& r) {
    Coordinate nw = coordinateForMapPoint({r.x, r.y});
    Coordinate se = coordinateForMapPoint({r.maxX(), r.maxY()});
    Coordinate c = coordinateForMapPoint({r.midX(), r.midY()});
    // Latitude span comes from the corner latitudes because Mercator y is not linear in latitude,
    // while longitude is linear in x and comes straight from the width.
    return {c, {nw.latitude - se.latitude, r.width * 360.0 / kMapWorldSize}};
}

CoordinateRegion regionWithDistance(Coordinate center, double latitudinalMeters, double longitudinalMeters) {
    constexpr double metersPerDegreeLat = kMapPi * kEarthRadius / 180.0;
    // The cosine is floored at 1e-6 so a centre at a pole gives a huge longitude span instead of
    // dividing by zero.
    double cosLat = std::max(std::cos(center.latitude * kMapPi / 180.0), 1e-6);
    return {center, {latitudinalMeters / metersPerDegreeLat, longitudinalMeters / (metersPerDegreeLat * cosLat)}};
}

double centerCoordinateDistance(double zoom, double centerLatitude, double viewHeightPoints) {
    double groundHeight =
        viewHeightPoints * mapPointsPerScreenPoint(zoom) * metersPerMapPointAtLatitude(centerLatitude);
    // Half the ground height over tan 15 is the camera height; zoomForCenterCoordinateDistance
    // runs the same chain backwards.
    return groundHeight / (2 * kTan15);
}

double zoomForCenterCoordinateDistance(double distance, double centerLatitude, double viewHeightPoints) {
    double groundHeight = 2 * distance * kTan15;
    double mpp = groundHeight / (viewHeightPoints * metersPerMapPointAtLatitude(centerLatitude));
    return zoomForMapPointsPerScreenPoint(mpp);
}

}  // namespace kit
