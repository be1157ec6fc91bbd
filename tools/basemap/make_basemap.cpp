// Turns Natural Earth country shapes (TopoJSON from the world-atlas package) into the map's
// compact base layer: every country's rings projected to Web Mercator map points, stored as
// 32-bit integers on a 2^24 grid, with bounding boxes so the map draws only what is in view.
//
// Format (little-endian): "UMBM", u32 version 1, u32 grid size, u32 country count; per country:
// char[2] region code ("--" when none), u16 name length, name bytes, i32[4] box of its largest
// ring (x0, y0, x1, y1), u32 ring count; per ring: i32[4] box, u32 point count, i32[2] per point.
#include <unicode/uregion.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {
// Each world axis spans 0..2^24, so every projected coordinate fits in an int32 with room to
// spare.
constexpr double kGrid = 16777216.0;  // 2^24 units per world
constexpr double kPi = 3.14159265358979323846;
// The Web Mercator latitude limit at which the projected world is square; latitudes beyond it are
// clamped.
constexpr double kMaxLat = 85.05112877980659;

struct Pt {
    int32_t x, y;
};
// box holds x0, y0, x1, y1, the same order as the file's boxes.
struct Ring {
    std::vector<Pt> pts;
    int32_t box[4];
};

// x runs west to east from 0 to 1 and y from north (0) to south (1), both scaled to the grid. For
// example, lon 0, lat 0 gives x = y = 0.5, which becomes (8388608, 8388608). The clamp keeps s
// below 1, so the log never divides by zero at the poles.
Pt project(double lon, double lat) {
    lat = std::max(-kMaxLat, std::min(kMaxLat, lat));
    double x = (lon + 180.0) / 360.0;
    double s = std::sin(lat * kPi / 180.0);
    double y = 0.5 - std::log((1 + s) / (1 - s)) / (4 * kPi);
    return {static_cast<int32_t>(std::lround(x * kGrid)), static_cast<int32_t>(std::lround(y * kGrid))};
}

// Maps a numeric region code through ICU to a two-letter code, and returns "--" for an empty id, a
// failed lookup, or a result that is not exactly two characters.
std::string regionCode(const std::string& numeric) {
    if (numeric.empty()) return "--";
    UErrorCode err = U_ZERO_ERROR;
    const URegion* r = uregion_getRegionFromNumericCode(std::atoi(numeric.c_str()), &err);
    if (U_FAILURE(err) || !r) return "--";
    std::string code = uregion_getRegionCode(r);
    return code.size() == 2 ? code : "--";
}

// Writes the value's bytes in host order, so the little-endian file format holds only when this
// runs on a little-endian machine.
template <typename T>
void put(std::ofstream& o, T v) {
    o.write(reinterpret_cast<const char*>(&v), sizeof v);
}
}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage and 1 means an input or output failure.
    if (argc != 3) {
        std::cerr << "usage: make_basemap countries.json out.bin\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "make_basemap: cannot read " << argv[1] << "\n";
        return 1;
    }
    json topo;
    try {
        topo = json::parse(in);
    } catch (const std::exception& e) {
        std::cerr << "make_basemap: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    const auto& tr = topo.at("transform");
    // TopoJSON quantisation: a decoded position is q * scale + translate, in degrees, before
    // projection.
    double sx = tr.at("scale")[0], sy = tr.at("scale")[1], tx = tr.at("translate")[0], ty = tr.at("translate")[1];
    // Decode the delta-encoded, quantised arcs into projected points.
    std::vector<std::vector<Pt>> arcs;
    // Each arc's first position is absolute and the rest are deltas, so the running sums rebuild
    // it. For example, [[100, 200], [3, -1]] gives (100, 200) and then (103, 199).
    for (const auto& arc : topo.at("arcs")) {
        std::vector<Pt> pts;
        long long qx = 0, qy = 0;
        for (const auto& p : arc) {
            qx += p[0].get<long long>();
            qy += p[1].get<long long>();
            pts.push_back(project(qx * sx + tx, qy * sy + ty));
        }
        arcs.push_back(std::move(pts));
    }
    // A ring is a list of arc indices, where a negative index i means arc ~i traversed backwards.
    // For example, -1 is arc 0 reversed and -3 is arc 2 reversed.
    auto ringFrom = [&](const json& idx) {
        Ring r;
        for (const auto& a : idx) {
            int i = a.get<int>();
            const auto& arc = arcs[i >= 0 ? i : ~i];
            std::vector<Pt> pts = arc;
            if (i < 0) std::reverse(pts.begin(), pts.end());
            // Consecutive arcs share their joining point.
            size_t from = r.pts.empty() ? 0 : 1;
            for (size_t k = from; k < pts.size(); ++k) {
                const Pt& p = pts[k];
                // Also drops any point equal to the one before it; quantised arcs can project two
                // inputs onto one grid point.
                if (!r.pts.empty() && r.pts.back().x == p.x && r.pts.back().y == p.y) continue;
                r.pts.push_back(p);
            }
        }
        // Starts empty so that the first point sets all four bounds.
        r.box[0] = r.box[1] = INT32_MAX;
        r.box[2] = r.box[3] = INT32_MIN;
        for (const auto& p : r.pts) {
            r.box[0] = std::min(r.box[0], p.x);
            r.box[1] = std::min(r.box[1], p.y);
            r.box[2] = std::max(r.box[2], p.x);
            r.box[3] = std::max(r.box[3], p.y);
        }
        return r;
    };
    std::ofstream out(argv[2], std::ios::binary);
    out.write("UMBM", 4);
    put<uint32_t>(out, 1);
    put<uint32_t>(out, static_cast<uint32_t>(kGrid));
    const auto& geoms = topo.at("objects").at("countries").at("geometries");
    // The count is written before the loop, and every geometry writes a record, so the count
    // always matches. Geometries that are neither Polygon nor MultiPolygon get a record with zero
    // rings.
    put<uint32_t>(out, static_cast<uint32_t>(geoms.size()));
    size_t totalPoints = 0;
    for (const auto& g : geoms) {
        std::vector<Ring> rings;
        std::string type = g.value("type", "");
        // A Polygon's arcs are a list of rings, while a MultiPolygon's are a list of polygons,
        // each a list of rings.
        if (type == "Polygon") {
            for (const auto& ring : g.at("arcs")) rings.push_back(ringFrom(ring));
        } else if (type == "MultiPolygon") {
            for (const auto& poly : g.at("arcs"))
                for (const auto& ring : poly) rings.push_back(ringFrom(ring));
        }
        // Only a string id is used; any other id ends up as "--".
        std::string id = g.contains("id") && g["id"].is_string() ? g["id"].get<std::string>() : "";
        std::string code = regionCode(id);
        std::string name = g.contains("properties") ? g["properties"].value("name", "") : "";
        // regionCode always returns two characters, so this writes exactly the two-byte field.
        out.write(code.data(), 2);
        put<uint16_t>(out, static_cast<uint16_t>(name.size()));
        out.write(name.data(), static_cast<std::streamsize>(name.size()));
        // The largest ring is chosen by bounding-box area, not shape area, and on a tie the first
        // ring wins. With no rings the box stays all zeros.
        const Ring* largest = nullptr;
        double area = -1;
        for (const auto& r : rings) {
            double a = double(r.box[2] - r.box[0]) * double(r.box[3] - r.box[1]);
            if (a > area) area = a, largest = &r;
        }
        int32_t box[4] = {0, 0, 0, 0};
        if (largest) std::copy(largest->box, largest->box + 4, box);
        for (int32_t v : box) put<int32_t>(out, v);
        put<uint32_t>(out, static_cast<uint32_t>(rings.size()));
        for (const auto& r : rings) {
            for (int32_t v : r.box) put<int32_t>(out, v);
            put<uint32_t>(out, static_cast<uint32_t>(r.pts.size()));
            for (const auto& p : r.pts) {
                put<int32_t>(out, p.x);
                put<int32_t>(out, p.y);
            }
            totalPoints += r.pts.size();
        }
    }
    // A stream's failure state persists, so this one check catches a failed open and any failed
    // write before it.
    if (!out) {
        std::cerr << "make_basemap: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::printf("make_basemap: %zu countries, %zu points\n", geoms.size(), totalPoints);
    return 0;
}
