#include "kit/map/ClusterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kit;

namespace {
// A coordinate `dx`, `dy` screen points from `c` at zoom z (small distances).
Coordinate offset(Coordinate c, double dx, double dy, double z) {
    MapPoint p = mapPointForCoordinate(c);
    double m = mapPointsPerScreenPoint(z);
    return coordinateForMapPoint({p.x + dx * m, p.y + dy * m});
}
std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}
}  // namespace

TEST(ClusterIndex, MergesWithinFiftyPointsAtTheLevel) {
    Coordinate a{42.52, -70.89};
    // At zoom 15: b is 30 points from a, c is 120 points away, d 40 points from c.
    std::vector<Coordinate> pts{a, offset(a, 30, 0, 15), offset(a, 120, 0, 15), offset(a, 160, 0, 15)};
    ClusterIndex idx;
    idx.load(pts);
    auto l15 = idx.items(15);
    ASSERT_EQ(l15.size(), 2u);
    EXPECT_EQ(l15[0].count, 2);
    EXPECT_EQ(sorted(l15[0].members), (std::vector<int>{0, 1}));
    EXPECT_EQ(l15[1].count, 2);
    EXPECT_EQ(sorted(l15[1].members), (std::vector<int>{2, 3}));
    // The centre is the mean of the two (on the 2^30 grid).
    EXPECT_NEAR(l15[0].coordinate.longitude, (pts[0].longitude + pts[1].longitude) / 2, 1e-6);
    // One level up everything is twice as far apart: only a and b (60 points) stay apart... no,
    // 60 > 50, so level 16 holds four single places in input order.
    auto l16 = idx.items(16);
    ASSERT_EQ(l16.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l16[i].index, i);
    // At level 13 (four times closer) all four merge into one weighted cluster of 4.
    auto l13 = idx.items(13);
    ASSERT_EQ(l13.size(), 1u);
    EXPECT_EQ(l13[0].count, 4);
    EXPECT_EQ(sorted(l13[0].members), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(idx.levelForZoom(13.9), 13);
    EXPECT_EQ(idx.levelForZoom(25), 21);  // the raw points
    EXPECT_EQ(idx.levelForZoom(-2), 0);
}

TEST(ClusterIndex, WalksInOrderAndTakesOnlyUntakenItems) {
    // Three points in a row 40 points apart at zoom 15: the first takes the second; the third is
    // 80 from the first, so it stays single although it is within 50 of the second.
    Coordinate a{51.5, -0.12};
    std::vector<Coordinate> pts{a, offset(a, 40, 0, 15), offset(a, 80, 0, 15)};
    ClusterIndex idx;
    idx.load(pts);
    auto l15 = idx.items(15);
    ASSERT_EQ(l15.size(), 2u);
    EXPECT_EQ(l15[0].count, 2);
    EXPECT_EQ(l15[1].index, 2);
    // Starting the walk from the middle point instead takes all three.
    ClusterIndex mid;
    mid.load({pts[1], pts[0], pts[2]});
    ASSERT_EQ(mid.items(15).size(), 1u);
    EXPECT_EQ(mid.items(15)[0].count, 3);
}

TEST(ClusterIndex, ViewportQueryAndEmptyInput) {
    ClusterIndex empty;
    empty.load({});
    EXPECT_TRUE(empty.items(10).empty());
    EXPECT_TRUE(empty.clusters(-180, -85, 180, 85, 10).empty());

    std::vector<Coordinate> pts{{40, -100}, {40.001, -100.001}, {10, 10}, {-30, 150}};
    ClusterIndex idx;
    idx.load(pts);
    auto all = idx.clusters(-180, -85, 180, 85, 20);
    EXPECT_EQ(all.size(), idx.items(20).size());
    auto box = idx.clusters(-101, 39, -99, 41, 5);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].count, 2);
    EXPECT_TRUE(idx.clusters(0, 0, 5, 5, 5).empty());
}
