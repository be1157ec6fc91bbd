/*
 * Clusters points greedily by radius, level by level, from the raw points (the last level) down to
 * minZoom. Positions are in Web Mercator, encoded as int32 offsets from the world's centre. Each
 * level has a hashed spatial grid whose cell size is the clustering radius; load uses it to find
 * neighbours, and clusters() uses it to answer box queries. Each level's member list records, per
 * output node, the index of its walking node in the level above, then that node's neighbours
 * encoded as -1 - k; items() replays these links to give each cluster its input points. load must
 * run before any query.
 */
#include "kit/map/ClusterIndex.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kit {

namespace {
constexpr double kScale = 1073741824.0;  // 2^30 grid units per world
constexpr double kPi = std::numbers::pi;

// Longitude to the unit range across the world: −180 gives 0, 0 gives 0.5, 180 gives 1.
double lngX(double lng) {
    return lng / 360 + 0.5;
}
// Mercator latitude to the unit range with north at 0 and the equator at 0.5; the clamp keeps
// points near the poles, where the log grows without bound, on the world.
double latY(double lat) {
    double s = std::sin(lat * kPi / 180);
    double y = 0.5 - 0.25 * std::log((1 + s) / (1 - s)) / kPi;
    return y < 0 ? 0 : y > 1 ? 1 : y;
}
double xLng(double x) {
    return (x - 0.5) * 360;
}
// Inverse of latY: 0.5 gives 0 degrees.
double yLat(double y) {
    double y2 = (180 - y * 360) * kPi / 180;
    return 360 * std::atan(std::exp(y2)) / kPi - 90;
}
// Stored as a 32-bit integer, truncated towards zero.
int32_t encodeCoord(double c) {
    // Centring on 0.5 keeps the world within about ±2^29 so it fits an int32; for example, 0.75
    // becomes 268435456.
    return static_cast<int32_t>((c - 0.5) * kScale);
}
double decodeCoord(int32_t v) {
    return v / kScale + 0.5;
}

double radiusAt(double radius, int zoom) {
    // The world is 256·2^zoom screen points wide, so a radius of 50 at zoom 0 is 50 / 256 · 2^30 ≈
    // 209715200 grid units.
    return radius / (256.0 * std::exp2(zoom)) * kScale;
}

int64_t cellOf(double v, double cell) {
    // floor rather than truncation puts negative positions in the right cell: −0.5 cells gives −1,
    // not 0.
    return static_cast<int64_t>(std::floor(v / cell));
}
}  // namespace

uint32_t ClusterIndex::Grid::bucket(int64_t cx, int64_t cy) const {
    // Different cells can share a bucket, so callers compare a node's stored cell as well.
    uint64_t h = static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<uint32_t>((h ^ (h >> 29)) & mask);
}

void ClusterIndex::Grid::build(const std::vector<Node>& nodes, double cellSize) {
    cell = cellSize;
    // The table is a power of two, at least 16 and at least twice the node count, so the mask
    // selects a bucket; 100 nodes give 256 buckets.
    uint32_t size = 16;
    while (size < nodes.size() * 2) size <<= 1;
    mask = size - 1;
    start.assign(size + 1, 0);
    std::vector<uint32_t> keys(nodes.size());
    cellX.resize(nodes.size());
    cellY.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        cellX[i] = cellOf(nodes[i].x, cell);
        cellY[i] = cellOf(nodes[i].y, cell);
        keys[i] = bucket(cellX[i], cellY[i]);
        // Counting sort: counts are stored one slot ahead, and the prefix sums below make
        // start[b]..start[b + 1] the range of bucket b in order.
        ++start[keys[i] + 1];
    }
    for (uint32_t b = 0; b < size; ++b) start[b + 1] += start[b];
    order.resize(nodes.size());
    // Each bucket's next free slot in order.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < nodes.size(); ++i) order[fill[keys[i]]++] = static_cast<uint32_t>(i);
}

// Calls f(node index) once for every node whose cell lies in the box (the caller filters by
// position); with more cells than buckets it visits every node.
template <typename F>
void ClusterIndex::Grid::forCells(double x0, double y0, double x1, double y1, F&& f) const {
    int64_t cx0 = cellOf(x0, cell), cx1 = cellOf(x1, cell), cy0 = cellOf(y0, cell), cy1 = cellOf(y1, cell);
    // When the box covers more cells than there are buckets, every node is passed once instead,
    // without cell filtering; the product is taken in double so that it cannot overflow.
    if (static_cast<double>(cx1 - cx0 + 1) * static_cast<double>(cy1 - cy0 + 1) > mask + 1) {
        for (uint32_t i : order) f(i);
        return;
    }
    for (int64_t cy = cy0; cy <= cy1; ++cy)
        for (int64_t cx = cx0; cx <= cx1; ++cx) {
            uint32_t b = bucket(cx, cy);
            for (uint32_t k = start[b]; k < start[b + 1]; ++k) {
                uint32_t i = order[k];
                // Skips nodes of other cells that hash to the same bucket.
                if (cellX[i] == cx && cellY[i] == cy) f(i);
            }
        }
}

void ClusterIndex::load(const std::vector<Coordinate>& points) {
    m_coords = points;
    const int minZ = m_options.minZoom, maxZ = m_options.maxZoom;
    // One level per zoom from minZoom to maxZoom, plus one for the raw points; 0..20 gives 22
    // levels.
    m_levels.assign(maxZ - minZ + 2, {});
    Level& top = m_levels.back();
    top.nodes.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        top.nodes.push_back({encodeCoord(lngX(points[i].longitude)), encodeCoord(latY(points[i].latitude)), 1,
                             static_cast<int32_t>(i)});
    std::vector<uint8_t> taken;
    for (int z = maxZ; z >= minZ; --z) {
        Level& prev = m_levels[z + 1 - minZ];
        Level& out = m_levels[z - minZ];
        const double r = radiusAt(m_options.radius, z);
        const double r2 = r * r;
        // With the cell equal to r, a query box of side 2r spans at most three cells per axis.
        prev.grid.build(prev.nodes, r);
        taken.assign(prev.nodes.size(), 0);
        out.nodes.clear();
        out.nodes.reserve(prev.nodes.size());
        out.members.clear();
        std::vector<uint32_t> neighbours;
        for (size_t i = 0; i < prev.nodes.size(); ++i) {
            // Earlier nodes claim their neighbours first, so the clusters depend on the input
            // order.
            if (taken[i]) continue;
            taken[i] = 1;
            const Node& p = prev.nodes[i];
            const double x = p.x, y = p.y;
            neighbours.clear();
            int64_t total = p.count;
            // The box gathers candidates and the exact distance check keeps those within r, a
            // distance of exactly r included.
            prev.grid.forCells(x - r, y - r, x + r, y + r, [&](uint32_t k) {
                if (taken[k]) return;
                const Node& b = prev.nodes[k];
                double dx = b.x - x, dy = b.y - y;
                if (dx * dx + dy * dy > r2) return;
                neighbours.push_back(k);
                total += b.count;
            });
            if (neighbours.empty()) {
                out.nodes.push_back(p);
                // A node without neighbours carries over unchanged; first keeps an input index
                // only for a single point, and a cluster that passes through alone gets −1.
                out.nodes.back().first = static_cast<int32_t>(p.count == 1 ? p.first : -1);
                out.members.push_back(static_cast<int32_t>(i));  // parent link: one child
                continue;
            }
            // Count-weighted centre: a point of count 1 at x = 0 and a cluster of count 3 at x =
            // 400 give (0 + 1200) / 4 = 300.
            double wx = x * p.count, wy = y * p.count;
            for (uint32_t k : neighbours) {
                taken[k] = 1;
                wx += static_cast<double>(prev.nodes[k].x) * prev.nodes[k].count;
                wy += static_cast<double>(prev.nodes[k].y) * prev.nodes[k].count;
            }
            out.nodes.push_back(
                {static_cast<int32_t>(wx / total), static_cast<int32_t>(wy / total), static_cast<int32_t>(total), -1});
            // A non-negative entry starts a new output node; its neighbours follow as −1 − k, so
            // that index 0 stays distinct (neighbours 4 and 7 are stored as −5 and −8).
            out.members.push_back(static_cast<int32_t>(i));
            // Children of a cluster: the walking item, then its neighbours (kept for members()).
            for (uint32_t k : neighbours) out.members.push_back(-1 - static_cast<int32_t>(k));
        }
    }
    // The loop builds grids only for the levels above each zoom, so the minZoom level's grid,
    // needed by clusters(), is built here.
    m_levels.front().grid.build(m_levels.front().nodes, radiusAt(m_options.radius, minZ));
}

int ClusterIndex::levelForZoom(double zoom) const {
    int z = static_cast<int>(std::floor(zoom));
    // maxZoom + 1 selects the raw points' level.
    return std::clamp(z, m_options.minZoom, m_options.maxZoom + 1);
}

size_t ClusterIndex::itemCount(int level) const {
    int i = level - m_options.minZoom;
    if (i < 0 || i >= static_cast<int>(m_levels.size())) return 0;
    return m_levels[i].nodes.size();
}

ClusterIndex::Item ClusterIndex::itemFor(const Level& l, const Node& n) const {
    Item it;
    it.count = n.count;
    if (n.count == 1 && n.first >= 0) {
        it.index = n.first;
        // A single point keeps its exact input coordinate rather than one decoded from the grid.
        it.coordinate = m_coords[n.first];
        it.members = {n.first};
    } else {
        it.coordinate = {yLat(decodeCoord(n.y)), xLng(decodeCoord(n.x))};
    }
    return it;
}

std::vector<ClusterIndex::Item> ClusterIndex::items(int level) const {
    std::vector<Item> result;
    int li = level - m_options.minZoom;
    if (li < 0 || li >= static_cast<int>(m_levels.size())) return result;
    const Level& l = m_levels[li];
    result.reserve(l.nodes.size());
    for (const Node& n : l.nodes) result.push_back(itemFor(l, n));
    // At the raw level each item is already one point with its own index as members.
    if (li == static_cast<int>(m_levels.size()) - 1) return result;
    // Members: follow each input point's chain of owners from the raw points down to this level.
    std::vector<int32_t> owner(m_coords.size());
    for (size_t i = 0; i < owner.size(); ++i) owner[i] = static_cast<int32_t>(i);
    // Each input point's owner index at level k + 1 is mapped to its parent at level k, down to
    // the requested level.
    for (int k = static_cast<int>(m_levels.size()) - 2; k >= li; --k) {
        // parent of each node of level k + 1, from the child lists of level k
        const Level& lk = m_levels[k];
        std::vector<int32_t> parent(m_levels[k + 1].nodes.size(), -1);
        int32_t current = -1;
        // For example, members {0, −3, 1} give parent[0] = 0, parent[2] = 0 and parent[1] = 1.
        for (int32_t c : lk.members) {
            if (c >= 0) {
                ++current;
                parent[c] = current;
            } else {
                parent[-1 - c] = current;
            }
        }
        for (auto& o : owner) o = parent[o];
    }
    // Member lists are rebuilt below in increasing input index.
    for (auto& it : result) it.members.clear();
    for (size_t i = 0; i < owner.size(); ++i) result[owner[i]].members.push_back(static_cast<int32_t>(i));
    return result;
}

std::vector<ClusterIndex::Item> ClusterIndex::clusters(double west, double south, double east, double north,
                                                       double zoom) const {
    std::vector<Item> result;
    int li = levelForZoom(zoom) - m_options.minZoom;
    // Before load, m_levels is empty and no level is read.
    if (m_levels.empty()) return result;
    const Level& l = m_levels[li];
    double x0 = (lngX(west) - 0.5) * kScale, x1 = (lngX(east) - 0.5) * kScale;
    // North gives the smaller y, since y grows southward.
    double y0 = (latY(north) - 0.5) * kScale, y1 = (latY(south) - 0.5) * kScale;
    auto visit = [&](uint32_t k) {
        const Node& n = l.nodes[k];
        if (n.x >= x0 && n.x <= x1 && n.y >= y0 && n.y <= y1) result.push_back(itemFor(l, n));
    };
    if (!l.nodes.empty()) l.grid.forCells(x0, y0, x1, y1, visit);
    return result;
}

}  // namespace kit
