#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kit/core/Result.h"
#include "kit/gfx/Image.h"
#include "kit/map/MapTypes.h"

namespace kit {

class GraphicsContext;

// Raster tiles ({z}/{x}/{y} of 256 points, Web Mercator) over the base layer. Tiles are loaded
// off the main thread, a few at a time, with the program's User-Agent: from the disk cache
// ($XDG_CACHE_HOME/umbrascope/tiles, or <home>/cache/tiles, kept under a size cap by dropping the
// oldest files) or from the server. Only tiles that decode are cached; a failed tile leaves the
// base layer showing and is reported once.
class TileLayer : public std::enable_shared_from_this<TileLayer> {
public:
    static constexpr int kMaxInFlight = 4;
    static constexpr int kMaxZoom = 19;
    static constexpr std::uintmax_t kDefaultCacheBytes = 64u << 20;
    // The largest tile taken, per side (a 256-point tile at twice the density): a reply claiming
    // more is refused before its pixels are made.
    static constexpr int kMaxTilePx = 512;
    // A tile, fetched or cached, is read up to this size.
    static constexpr std::size_t kMaxTileBytes = std::size_t{4} << 20;

    // `loaded` runs (main thread) when a tile arrives; `failed` when one cannot be had.
    TileLayer(std::string urlTemplate, std::function<void()> loaded, std::function<void(const Error&)> failed);
    const std::string& urlTemplate() const { return m_template; }
    static std::filesystem::path cacheDir();
    void setCacheLimit(std::uintmax_t bytes) { m_cacheLimit = bytes; }

    // Draws the tiles in memory that meet the view, asks for the missing ones; `zoom` is the map's.
    void draw(GraphicsContext& ctx, const MapRect& visible, double width, double height, double zoom);
    // The address of one tile.
    std::string urlFor(int z, int x, int y) const;
    size_t inFlight() const { return m_inFlight; }
    size_t tilesInMemory() const { return m_tiles.size(); }

private:
    struct Key {
        int z, x, y;
        auto operator<=>(const Key&) const = default;
    };
    void request(Key k);
    void pump();
    void finished(Key k, Result<Image::Ptr> tile);
    static Result<Image::Ptr> load(const std::string& url, const std::filesystem::path& file, std::uintmax_t limit);

    std::string m_template;
    std::function<void()> m_loaded;
    std::function<void(const Error&)> m_failed;
    std::uintmax_t m_cacheLimit = kDefaultCacheBytes;
    std::map<Key, Image::Ptr> m_tiles;
    std::set<Key> m_failedKeys;
    std::set<Key> m_wanted;
    std::deque<Key> m_queue;
    size_t m_inFlight = 0;
};

}  // namespace kit
