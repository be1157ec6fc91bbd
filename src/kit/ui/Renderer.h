#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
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

// Composites a window's layer tree into a canvas at the device scale, the way the screen shows it.
//
// Only what changed is redrawn: each view that draws its own content keeps that content in an
// offscreen canvas, drawn again only when its layer needs display (or its size or scale changed),
// and the whole window's picture is kept while the root layer's generation stays the same and
// nothing animates. Changing a layer's public fields after it is on screen therefore needs
// markDirty() (or setNeedsDisplay() for drawn content).
//
// Main thread only; one renderer serves any number of windows.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The renderer the hosts use.
    static Renderer& shared();

    // The scale update() draws at: the device's (pictures like the phone's screen) unless a host
    // sets the pixel density of its own display (a desktop window draws at 1 or 2).
    void setScale(std::optional<double> scale) { m_scale = scale; }
    double scale() const;

    // Brings the window's picture up to date (laying the window out first) and returns it, at
    // scale(). `changed`, when given, tells whether the pixels were redrawn.
    const Canvas& update(Window& window, bool* changed = nullptr);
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

private:
    struct ContentCache;
    struct WindowCache;
    struct Pass;

    void drawLayer(Pass& pass, GraphicsContext& ctx, Layer& layer);
    void drawContent(Pass& pass, GraphicsContext& ctx, Layer& layer, const LayerPresentation& p);
    void drawBody(Pass& pass, GraphicsContext& ctx, Layer& layer, const LayerPresentation& p);
    Rect extent(Pass& pass, Layer& layer);
    void prune();

    AnimationDriver m_driver;
    std::optional<double> m_scale;
    std::unordered_map<const Layer*, std::unique_ptr<ContentCache>> m_content;
    std::unique_ptr<WindowCache> m_windowCache;
    bool m_animating = false;
    std::uint64_t m_contentDraws = 0;
};

}  // namespace kit
