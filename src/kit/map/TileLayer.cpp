#include "kit/map/TileLayer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/net/HttpClient.h"

namespace kit {

namespace {
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

bool isNumber(const std::string& s) {
    return !s.empty() && s.size() < 12 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `file`, met under the cache folder listed at `listed`, is a tile this program stored:
// "<z>/<x>/<y>.tile", a regular file (not a link). Anything else there is left alone.
bool isCachedTile(const std::filesystem::path& listed, const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return false;
    const auto& file = entry.path();
    const auto x = file.parent_path(), z = x.parent_path();
    return z.parent_path() == listed && file.extension() == ".tile" && isNumber(file.stem().string()) &&
           isNumber(x.filename().string()) && isNumber(z.filename().string());
}

// Drops the oldest tiles until the folder holds at most `limit` bytes of them. The folder is
// opened by the link rule (a cache folder that is another user's link is not listed), and each
// tile removed by it too.
void trim(const std::filesystem::path& dir, std::uintmax_t limit) {
    auto opened = openFolder(dir);
    if (!opened || !opened->has_value()) return;
    const std::filesystem::path listed = (*opened)->reopenPath();
    std::error_code ec;
    struct Tile {
        std::filesystem::file_time_type time;
        std::filesystem::path relative;
        std::uintmax_t size;
    };
    std::vector<Tile> files;
    std::uintmax_t total = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(listed, ec); !ec && it != std::filesystem::end(it);
         it.increment(ec)) {
        if (!isCachedTile(listed, *it)) continue;
        const auto size = it->file_size(ec);
        total += size;
        files.push_back({it->last_write_time(ec), it->path().lexically_relative(listed), size});
    }
    if (total <= limit) return;
    std::sort(files.begin(), files.end(), [](const Tile& a, const Tile& b) { return a.time < b.time; });
    for (const auto& tile : files) {
        if (total <= limit) break;
        if (removeFile(dir / tile.relative)) total -= tile.size;
    }
}
}  // namespace

TileLayer::TileLayer(std::string urlTemplate, std::function<void()> loaded, std::function<void(const Error&)> failed)
    : m_template(std::move(urlTemplate)), m_loaded(std::move(loaded)), m_failed(std::move(failed)) {}

std::filesystem::path TileLayer::cacheDir() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "umbrascope" / "tiles";
    return Paths::dataDir().parent_path() / "cache" / "tiles";
}

std::string TileLayer::urlFor(int z, int x, int y) const {
    std::string u = m_template;
    replaceAll(u, "{z}", std::to_string(z));
    replaceAll(u, "{x}", std::to_string(x));
    replaceAll(u, "{y}", std::to_string(y));
    return u;
}

void TileLayer::draw(GraphicsContext& ctx, const MapRect& visible, double width, double height, double zoom) {
    if (m_template.empty() || visible.width <= 0) return;
    int z = std::clamp(static_cast<int>(std::lround(zoom)), 0, kMaxZoom);
    int n = 1 << z;
    double tileSize = kMapWorldSize / n;  // map points
    int x0 = static_cast<int>(std::floor(visible.x / tileSize)),
        x1 = static_cast<int>(std::ceil(visible.maxX() / tileSize)) - 1;
    int y0 = std::max(0, static_cast<int>(std::floor(visible.y / tileSize)));
    int y1 = std::min(n - 1, static_cast<int>(std::ceil(visible.maxY() / tileSize)) - 1);
    const double sx = width / visible.width, sy = height / visible.height;
    m_wanted.clear();
    for (int ty = y0; ty <= y1; ++ty)
        for (int tx = x0; tx <= x1; ++tx) {
            Key k{z, ((tx % n) + n) % n, ty};
            m_wanted.insert(k);
            auto it = m_tiles.find(k);
            if (it == m_tiles.end()) {
                request(k);
                continue;
            }
            Rect r{(tx * tileSize - visible.x) * sx, (ty * tileSize - visible.y) * sy, tileSize * sx, tileSize * sy};
            ctx.drawImage(*it->second, r);
        }
    // Keep memory to what is in view and a margin.
    if (m_tiles.size() > 256)
        for (auto it = m_tiles.begin(); it != m_tiles.end();)
            it = m_wanted.count(it->first) ? std::next(it) : m_tiles.erase(it);
}

void TileLayer::request(Key k) {
    if (m_failedKeys.count(k) || std::find(m_queue.begin(), m_queue.end(), k) != m_queue.end()) return;
    m_queue.push_back(k);
    pump();
}

void TileLayer::pump() {
    while (m_inFlight < kMaxInFlight && !m_queue.empty()) {
        Key k = m_queue.front();
        m_queue.pop_front();
        if (!m_wanted.count(k)) continue;  // scrolled away meanwhile
        ++m_inFlight;
        std::string url = urlFor(k.z, k.x, k.y);
        auto file = cacheDir() / std::to_string(k.z) / std::to_string(k.x) / (std::to_string(k.y) + ".tile");
        std::weak_ptr<TileLayer> weak = weak_from_this();
        std::uintmax_t limit = m_cacheLimit;
        DispatchQueue::global(QoS::Utility).async([weak, k, url, file, limit] {
            auto tile = std::make_shared<Result<Image::Ptr>>(load(url, file, limit));
            DispatchQueue::main().async([weak, k, tile] {
                if (auto self = weak.lock()) self->finished(k, std::move(*tile));
            });
        });
    }
}

Result<Image::Ptr> TileLayer::load(const std::string& url, const std::filesystem::path& file, std::uintmax_t limit) {
    // A cached tile is read as any file the program did not just write: something else put at its
    // name (a link to a device, a FIFO, a huge file) is named on the console, its name taken off
    // the cache (a link goes, never what it points to) and the tile fetched again.
    auto cached = readRegularFile(file, kMaxTileBytes);
    if (!cached) {
        log("Map tile cache: " + cached.error().description + "; the tile is fetched again");
        (void)removeFile(file);  // never a folder, nor through another user's link
    } else if (cached->has_value()) {
        const std::string& text = **cached;
        if (auto img = Image::decode(std::vector<uint8_t>(text.begin(), text.end()), 1, kMaxTilePx)) return img.value();
        (void)removeFile(file);  // a damaged cached tile is fetched again
    }
    HttpRequest req;
    req.url = url;
    req.timeout = 20;
    req.maxReplyBytes = kMaxTileBytes;
    req.headers = {{"User-Agent", "Umbrascope/1.0 (haunted places map)"}};
    auto reply = HttpClient::shared().perform(req);
    if (!reply) return reply.error();
    if (reply->status != 200)
        return Error{"The tile server answered HTTP " + std::to_string(reply->status), int(reply->status), "kit.map"};
    std::vector<uint8_t> bytes(reply->body.begin(), reply->body.end());
    auto img = Image::decode(bytes, 1, kMaxTilePx);
    if (!img) return Error{"A map tile could not be read: " + img.error().description, 0, "kit.map"};
    // Only good tiles are kept, written whole or not at all (never flushed to disk: a tile lost in a
    // crash is fetched again).
    if (createFolders(file.parent_path())) (void)writeFileAtomically(file, reply->body, FileSync::None);
    trim(file.parent_path().parent_path().parent_path(), limit);
    return img.value();
}

void TileLayer::finished(Key k, Result<Image::Ptr> tile) {
    --m_inFlight;
    if (tile) {
        m_tiles[k] = tile.value();
        if (m_loaded) m_loaded();
    } else {
        m_failedKeys.insert(k);
        if (m_failed) m_failed(tile.error());
    }
    pump();
}

}  // namespace kit
