#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/core/Clock.h"
#include "kit/core/Geometry.h"
#include "kit/core/Result.h"
#include "kit/gfx/Canvas.h"

namespace kit {

class Animation;
class GraphicsContext;
class Layer;
class Window;

// What a layer shows right now: its model values with the running animations applied.
struct LayerPresentation {
    double opacity = 1;
    Rect frame;  // in the superlayer's coordinates
    AffineTransform transform;
    std::optional<double> strokeStart, strokeEnd;
};

// Runs layer animations against the run loop's clock: the presentation values while they run,
// and the end of finished ones (removed when removedOnCompletion is set; completion(true) runs once).
class AnimationDriver {
public:
    // The layer's values at `now`.
    LayerPresentation present(const Layer& layer, Date now) const;
    // Ends the animations under `root` that are over at `now` and runs their completions (after the
    // walk, so that a completion may change the tree). Returns whether animations still run.
    bool tick(Layer& root, Date now);

private:
    std::vector<std::weak_ptr<Animation>> m_completedKept;  // finished but kept: completion already ran
};

// A rectangle of device pixels in a window's picture.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    long long area() const { return isEmpty() ? 0 : static_cast<long long>(width) * height; }
};

// Composites a window's layer tree into a canvas at the device scale, the way the screen shows it.
//
// Only what changed is redrawn. Each view that draws its own content keeps that content in an
// offscreen canvas, drawn again only when its layer needs display (or its size or scale changed).
// The window's picture is kept between updates: a layer marked with markDirty() (every setter of
// View and Layer does it; setNeedsDisplay() too) or animating damages where it showed before and
// where it shows now, and only those rectangles are composited again. A layer that is not in the
// window's tree, or lies under a hidden layer, damages nothing. Changing a layer's public fields
// after it is on screen therefore needs markDirty() (or setNeedsDisplay() for drawn content).
//
// Main thread only; one renderer serves any number of windows (it keeps the picture of the last
// one updated).
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The renderer the hosts use.
    static Renderer& shared();

    // The scale update() draws at: the device's (pictures like the phone's screen) unless a host
    // sets its own (a desktop window sets its pixels per point at every resize, any positive
    // number: everything is drawn again at that size, text included, rather than scaled).
    void setScale(std::optional<double> scale) { m_scale = scale; }
    double scale() const;

    // Brings the window's picture up to date (laying the window out first) and returns it, at
    // scale(). `changed`, when given, tells whether any pixel was redrawn; damage() says which.
    const Canvas& update(Window& window, bool* changed = nullptr);
    // The rectangles of the picture the last update() drew again: merged, inside the picture, not
    // overlapping; empty when nothing changed, the whole picture when it was drawn from scratch.
    const std::vector<PixelRect>& damage() const { return m_damage; }
    // Draws the window into `canvas` (at the canvas's own scale; the window fills it from the top left).
    void render(Window& window, Canvas& canvas);
    // A fresh picture of the window at the device scale.
    Result<Canvas> renderToImage(Window& window);
    Status writePng(Window& window, const std::filesystem::path& path);

    // Ends the window's finished animations and runs their completions without drawing (hosts call
    // it after each run loop turn, so completions come on time with or without pictures). Returns
    // whether animations still run.
    bool tickAnimations(Window& window);

    // Whether the last picture had animations or animated images running (a host keeps drawing).
    bool isAnimating() const { return m_animating; }
    // Forgets the window picture, so that the next update composites again (content caches stay).
    void invalidate();
    // Forgets every cache.
    void purge();

    // How many times drawRect/drawInContext ran (for tests and measurements).
    std::uint64_t contentDrawCount() const { return m_contentDraws; }
    // Counts the content draws of one layer from now on (for measurements); 0 for a layer not watched.
    void watchContentDraws(const Layer& layer) { m_watchedDraws.emplace(&layer, 0); }
    std::uint64_t contentDrawCount(const Layer& layer) const {
        auto it = m_watchedDraws.find(&layer);
        return it == m_watchedDraws.end() ? 0 : it->second;
    }
    // The bytes of the layers' backing stores kept now (for tests and measurements).
    std::int64_t backingStoreBytes() const;

private:
    struct ContentCache;
    struct WindowCache;
    struct Pass;
    struct Survey;

    void survey(Pass& pass, Layer& layer, const AffineTransform& toWindow, const Rect& clip, Survey& out);
    void drawLayer(Pass& pass, GraphicsContext& ctx, Layer& layer);
    void drawContent(Pass& pass, GraphicsContext& ctx, Layer& layer, const LayerPresentation& p);
    void drawBody(Pass& pass, GraphicsContext& ctx, Layer& layer, const LayerPresentation& p);
    Rect extent(Pass& pass, Layer& layer);
    // Drops the backing stores of layers that are gone and, given where layers show in the window
    // just drawn, of those that do not show there.
    void prune(const std::unordered_map<const Layer*, Rect>* shown = nullptr);

    AnimationDriver m_driver;
    std::optional<double> m_scale;
    std::unordered_map<const Layer*, std::unique_ptr<ContentCache>> m_content;
    std::unique_ptr<WindowCache> m_windowCache;
    std::vector<PixelRect> m_damage;
    bool m_animating = false;
    std::uint64_t m_contentDraws = 0;
    std::unordered_map<const Layer*, std::uint64_t> m_watchedDraws;

    void countDraw(const Layer& layer) {
        ++m_contentDraws;
        if (!m_watchedDraws.empty())
            if (auto it = m_watchedDraws.find(&layer); it != m_watchedDraws.end()) ++it->second;
    }
};

}  // namespace kit
