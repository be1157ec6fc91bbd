#include <gtest/gtest.h>

#include <cmath>

#include "kit/map/MapTypes.h"

using namespace kit;

TEST(MapMath, MercatorRoundTripsAndKnownPoints) {
    EXPECT_DOUBLE_EQ(mapPointForCoordinate({0, 0}).x, kMapWorldSize / 2);
    EXPECT_DOUBLE_EQ(mapPointForCoordinate({0, 0}).y, kMapWorldSize / 2);
    EXPECT_NEAR(mapPointForCoordinate({kMaxMercatorLatitude, -180}).y, 0, 1e-3);
    EXPECT_NEAR(mapPointForCoordinate({0, 180}).x, kMapWorldSize, 1e-6);
    for (Coordinate c : {Coordinate{42.5195, -70.8967}, Coordinate{-33.86, 151.2}, Coordinate{51.5, -0.12}}) {
        Coordinate back = coordinateForMapPoint(mapPointForCoordinate(c));
        EXPECT_NEAR(back.latitude, c.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, c.longitude, 1e-9);
    }
    // Beyond the projection's edge latitudes clamp rather than run off to infinity.
    EXPECT_TRUE(std::isfinite(mapPointForCoordinate({90, 0}).y));
}

TEST(MapMath, RegionsAndRects) {
    CoordinateRegion r{{10, 20}, {2, 4}};
    MapRect m = mapRectForRegion(r);
    CoordinateRegion back = regionForMapRect(m);
    EXPECT_NEAR(back.span.longitudeDelta, 4, 1e-9);
    EXPECT_NEAR(back.span.latitudeDelta, 2, 1e-9);
    // Mercator stretches the north: the centre of the rect lies a little north of 10.
    EXPECT_GT(back.center.latitude, 10);
    EXPECT_NEAR(back.center.longitude, 20, 1e-9);
    // 2,000 metres either way is about 0.018 degrees of latitude.
    CoordinateRegion d = regionWithDistance({42.5, -70.9}, 2000, 2000);
    EXPECT_NEAR(d.span.latitudeDelta, 2000 / 111319.49, 1e-6);
    EXPECT_NEAR(d.span.longitudeDelta, d.span.latitudeDelta / std::cos(42.5 * M_PI / 180), 1e-9);
}

TEST(MapMath, CameraDistanceMatchesTheFieldOfView) {
    // A view 844 points high at zoom z shows 844 * metres-per-point of ground; the camera stands at
    // half that over tan 15.
    double z = 12, lat = 40;
    double ground = 844 * mapPointsPerScreenPoint(z) * metersPerMapPointAtLatitude(lat);
    EXPECT_NEAR(centerCoordinateDistance(z, lat, 844), ground / (2 * std::tan(15 * M_PI / 180)), 1e-6);
    EXPECT_NEAR(zoomForCenterCoordinateDistance(centerCoordinateDistance(z, lat, 844), lat, 844), z, 1e-9);
    // One zoom level halves the distance.
    EXPECT_NEAR(centerCoordinateDistance(z + 1, lat, 844) * 2, centerCoordinateDistance(z, lat, 844), 1e-6);
}
