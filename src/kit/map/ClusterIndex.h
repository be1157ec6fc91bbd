#pragma once
#include <cstdint>
#include <vector>

#include "kit/map/MapTypes.h"

namespace kit {

// Point clustering by zoom level, in the manner of the supercluster library: level 20 clusters
// the input points, each lower level clusters the level above it. Walking the previous level's
// items in order, an item not yet taken takes every untaken item within `radius` screen points
// at that level and becomes a cluster at their count-weighted centre. Positions are kept on the
// same 2^30 integer grid per world as that library, so both give the same clusters.
class ClusterIndex {
public:
    struct Options {
        double radius = 50;  // screen points at the level
        int minZoom = 0;
        int maxZoom = 20;
    };
    // One item of a level: a single input point or a cluster.
    struct Item {
        Coordinate coordinate;
        int count = 1;
        // For a single point: its index in the input. For a cluster: -1.
        int index = -1;
        // For a cluster: the input indices of its points, in the order they were taken.
        std::vector<int> members;
    };

    ClusterIndex() = default;
    explicit ClusterIndex(Options o) : m_options(o) {}
    void load(const std::vector<Coordinate>& points);

    // The level shown at a zoom: floor(zoom), limited to minZoom..maxZoom + 1 (the raw points).
    int levelForZoom(double zoom) const;
    // Every item of a level.
    std::vector<Item> items(int level) const;
    // The items of the level for `zoom` whose position lies in the box (degrees: west, south,
    // east, north).
    std::vector<Item> clusters(double west, double south, double east, double north, double zoom) const;
    size_t itemCount(int level) const;
    size_t pointCount() const { return m_coords.size(); }

private:
    struct Node {
        int32_t x, y;   // encoded position
        int32_t count;  // points inside
        int32_t first;  // first member in the level's member list, or the input index (count 1)
    };
    struct Grid {
        double cell = 1;
        uint32_t mask = 0;
        std::vector<uint32_t> start;        // bucket offsets (mask + 2 entries)
        std::vector<uint32_t> order;        // node indices by bucket
        std::vector<int64_t> cellX, cellY;  // each node's cell
        void build(const std::vector<Node>& nodes, double cellSize);
        template <typename F>
        void forCells(double x0, double y0, double x1, double y1, F&& f) const;
        uint32_t bucket(int64_t cx, int64_t cy) const;
    };
    struct Level {
        std::vector<Node> nodes;
        std::vector<int32_t> members;  // input indices, grouped per cluster
        Grid grid;
    };
    Item itemFor(const Level& l, const Node& n) const;

    Options m_options;
    std::vector<Coordinate> m_coords;
    std::vector<Level> m_levels;  // index z - minZoom, up to maxZoom + 1
};

}  // namespace kit
