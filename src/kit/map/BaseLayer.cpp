/*
 * Parses the binary base map into countries made of rings and draws them. load reads a magic tag,
 * version 1, a grid size and a country count. Each country then has a 2-byte code, a 16-bit name
 * length and the name, a box, and its rings; each ring has a box, a point count and int32 x, y
 * pairs. All reads go through a bounds-checked cursor, and any short or invalid field fails the
 * whole load. shared() loads the resource once per process, and draw projects the rings that meet
 * the view into one even-odd filled and stroked path.
 */
#include "kit/map/BaseLayer.h"

#include <cstring>
#include <mutex>

#include "kit/core/Console.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/gfx/GraphicsContext.h"

namespace kit {

namespace {
// A sequential cursor over the file's bytes: a read that would pass the end returns false without
// moving, and values are copied with memcpy in the host's byte order, so unaligned offsets do not
// matter.
class Reader {
public:
    explicit Reader(std::string data) : m_data(std::move(data)) {}
    template <typename T>
    bool get(T& v) {
        if (m_pos + sizeof(T) > m_data.size()) return false;
        std::memcpy(&v, m_data.data() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return true;
    }
    bool bytes(std::string& out, size_t n) {
        if (m_pos + n > m_data.size()) return false;
        out.assign(m_data.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    // Bytes still unread; used to bound element counts before anything is allocated.
    size_t left() const { return m_data.size() - m_pos; }

private:
    std::string m_data;
    size_t m_pos = 0;
};
}  // namespace

Result<std::shared_ptr<BaseLayer>> BaseLayer::load(const std::filesystem::path& file) {
    // Far more than the base map the program makes (a few hundred kilobytes).
    constexpr std::size_t kMaxBaseMapBytes = std::size_t{64} << 20;
    auto read = readRegularFile(file, kMaxBaseMapBytes);
    // Two failures are kept apart: an error from the read itself, and an empty optional when the
    // file does not exist.
    if (!read) return read.error();
    if (!read->has_value()) return Error{"cannot read " + file.string() + ": there is no such file"};
    Reader r(std::move(**read));
    auto bad = [&] { return Error{file.string() + " is not a base map"}; };
    std::string magic;
    uint32_t version = 0, grid = 0, count = 0;
    // A zero grid is refused because the unit below divides the world size by it.
    if (!r.bytes(magic, 4) || magic != "UMBM" || !r.get(version) || version != 1 || !r.get(grid) || grid == 0 ||
        !r.get(count))
        return bad();
    auto layer = std::make_shared<BaseLayer>();
    layer->m_unit = kMapWorldSize / grid;
    // Boxes are stored as x0, y0, x1, y1 in grid units and become an origin and a size in map
    // points; for example {2, 3, 10, 7} gives x = 2u, y = 3u, width 8u and height 4u.
    auto rect = [&](const int32_t b[4]) {
        return MapRect{b[0] * layer->m_unit, b[1] * layer->m_unit, (b[2] - b[0]) * layer->m_unit,
                       (b[3] - b[1]) * layer->m_unit};
    };
    for (uint32_t i = 0; i < count; ++i) {
        Country c;
        uint16_t nameLen = 0;
        int32_t box[4];
        uint32_t rings = 0;
        if (!r.bytes(c.regionCode, 2) || !r.get(nameLen) || !r.bytes(c.name, nameLen)) return bad();
        for (auto& v : box)
            if (!r.get(v)) return bad();
        c.box = rect(box);
        if (!r.get(rings)) return bad();
        for (uint32_t k = 0; k < rings; ++k) {
            Ring ring;
            uint32_t n = 0;
            for (auto& v : box)
                if (!r.get(v)) return bad();
            ring.box = rect(box);
            // Each point takes 8 bytes, so a count larger than the remaining bytes divided by 8 is
            // refused before resize allocates; with 100 bytes left, at most 12 points pass.
            if (!r.get(n) || n > r.left() / 8) return bad();
            ring.xy.resize(size_t(n) * 2);
            for (auto& v : ring.xy)
                if (!r.get(v)) return bad();
            c.rings.push_back(std::move(ring));
        }
        layer->m_countries.push_back(std::move(c));
    }
    return layer;
}

// call_once makes the first caller do the loading while concurrent callers wait; afterwards
// everyone gets the same pointer, null if loading failed, and a failure is not retried.
std::shared_ptr<BaseLayer> BaseLayer::shared() {
    static std::once_flag once;
    static std::shared_ptr<BaseLayer> layer;
    std::call_once(once, [] {
        auto path = Paths::resource("countries", "bin");
        if (!path) {
            log("Map: no base layer (the resource countries.bin is missing); the map shows a plain background");
            return;
        }
        auto loaded = load(*path);
        if (!loaded) {
            log("Map: no base layer (" + loaded.error().description + "); the map shows a plain background");
            return;
        }
        layer = loaded.value();
    });
    return layer;
}

const BaseLayer::Country* BaseLayer::country(const std::string& regionCode) const {
    for (const auto& c : m_countries)
        if (c.regionCode == regionCode) return &c;
    return nullptr;
}

void BaseLayer::draw(GraphicsContext& ctx, const MapRect& visible, double width, double height) const {
    if (visible.width <= 0 || visible.height <= 0) return;
    // Each axis gets its own scale, so a visible rect whose aspect differs from the view's is
    // stretched to fill it.
    const double sx = width / visible.width, sy = height / visible.height;
    // Edges that touch count as meeting, and rings whose box misses the view are skipped before
    // any point is transformed.
    auto intersects = [&](const MapRect& b) {
        return b.x <= visible.maxX() && b.maxX() >= visible.x && b.y <= visible.maxY() && b.maxY() >= visible.y;
    };
    ctx.save();
    ctx.beginPath();
    // One screen point of detail is enough: skip points closer than that to the last one.
    const double minStep = 0.5 / sx;
    for (const auto& c : m_countries) {
        for (const auto& ring : c.rings) {
            if (!intersects(ring.box)) continue;
            double lx = 0, ly = 0;
            size_t n = ring.xy.size() / 2;
            for (size_t i = 0; i < n; ++i) {
                double x = ring.xy[2 * i] * m_unit, y = ring.xy[2 * i + 1] * m_unit;
                // The first and last points are always kept, so each ring starts and ends where it
                // is stored; lx, ly move only on kept points, so the skip distance is measured
                // from the last point drawn.
                if (i > 0 && i + 1 < n && std::abs(x - lx) < minStep && std::abs(y - ly) < minStep) continue;
                Point p{(x - visible.x) * sx, (y - visible.y) * sy};
                if (i == 0)
                    ctx.moveTo(p);
                else
                    ctx.lineTo(p);
                lx = x, ly = y;
            }
            // Every ring is closed as its own subpath of one shared path.
            ctx.closePath();
        }
    }
    ctx.setFillColor(Color::rgb255(44, 47, 56));
    ctx.setStrokeColor(Color::rgb255(92, 96, 112));
    ctx.setLineWidth(1);
    // With even-odd filling of a single path, a ring lying inside another ring is left unfilled as
    // a hole.
    ctx.fillAndStroke(FillRule::EvenOdd);
    // save and restore keep the colours and line width set here from reaching later drawing.
    ctx.restore();
}

}  // namespace kit
