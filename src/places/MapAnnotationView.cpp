/*
 * Draws a marker as two stacked layer views, the pulsing ring and the circular thumbnail, plus a
 * count badge. All of them sit in a 100 by 100 area centred on the 50 by 50 marker. One shared
 * Pulse clock holds every view that is in a window, and each frame it marks only their ring layers
 * for redraw. Each ring takes its phase from the time since its view entered the window.
 * Thumbnails are rendered once into a static cache keyed by image name and screen scale, then
 * copied.
 */
#include "places/MapAnnotationView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "kit/core/Device.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/DisplayLink.h"
#include "places/MarkerColors.h"
#include "ui/CountView.h"

namespace {
constexpr double kSide = 50;
// The drawing area is twice the marker, so that the ring can grow to twice its size.
constexpr double kArea = 100;
constexpr double kThumb = 48;

// A layer of the marker drawn by a function of the marker.
class PartView : public kit::View {
public:
    PartView(kit::Rect frame, std::function<void(kit::GraphicsContext&)> draw)
        : kit::View(frame), m_draw(std::move(draw)) {
        setBackgroundColor(kit::Color::clear());
        userInteractionEnabled = false;
    }
    std::string className() const override { return "MarkerPart"; }
    bool drawsContent() const override { return true; }
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect&) override { m_draw(ctx); }

private:
    std::function<void(kit::GraphicsContext&)> m_draw;
};

// One 30 fps clock for every pulsing marker on screen; it stops when none is.
class Pulse {
public:
    static Pulse& shared() {
        static Pulse p;
        return p;
    }
    void add(MapAnnotationView* v) {
        m_views.push_back(v);
        if (!m_link) {
            // The callback refers to the function-local static instance, which lives until the
            // program ends.
            m_link = kit::DisplayLink::make([this](kit::DisplayLink&) { frame(); });
            m_link->setPreferredFramesPerSecond(MapAnnotationView::kPulseFramesPerSecond);
            m_link->add();
        }
    }
    // Called both on leaving the window and from the destructor, so the clock never walks a
    // destroyed view; std::erase removes every entry for the view. The link stops when the last
    // view leaves.
    void remove(MapAnnotationView* v) {
        std::erase(m_views, v);
        if (m_views.empty() && m_link) {
            m_link->invalidate();
            m_link.reset();
        }
    }

private:
    void frame() {
        // Hidden views stay registered but skip their redraw.
        for (auto* v : m_views)
            if (!v->isHidden()) v->ring().setNeedsDisplay();
    }
    std::vector<MapAnnotationView*> m_views;
    std::shared_ptr<kit::DisplayLink> m_link;
};
}  // namespace

// The origin (50 - 100) / 2 = -25 places the area from -25 to 75, so its centre, 50,50 in its own
// bounds, is the marker's centre.
MapAnnotationView::MapAnnotationView(std::string technology, kit::Color color, int64_t count)
    : kit::View({(kSide - kArea) / 2, (kSide - kArea) / 2, kArea, kArea}),
      m_technology(std::move(technology)),
      m_color(color),
      m_count(count) {
    setBackgroundColor(kit::Color::clear());
    userInteractionEnabled = false;
    // Any count above 1 uses the grouped image; otherwise the technology picks the thumbnail.
    m_imageName = count > 1 ? "grouped-thumb" : thumbImageName(m_technology);
    m_image = kit::Image::named(m_imageName);
    m_ring = kit::View::create<PartView>(bounds(), [this](kit::GraphicsContext& ctx) { drawRing(ctx); });
    m_thumb = kit::View::create<PartView>(bounds(), [this](kit::GraphicsContext& ctx) { drawThumb(ctx); });
    addSubview(m_ring);
    addSubview(m_thumb);
    // Any count of 1 or more gets a badge, centred on the marker.
    if (count >= 1) {
        m_badge = kit::View::create<CountView>(kit::Rect{0, 0, CountView::kSide, CountView::kSide},
                                               kit::Color::rgb255(29, 54, 83), count);
        m_badge->setCenter({kArea / 2, kArea / 2});
        addSubview(m_badge);
    }
}

MapAnnotationView::~MapAnnotationView() {
    Pulse::shared().remove(this);
}

double MapAnnotationView::animation() const {
    // Off screen the phase is 0.
    if (!window()) return 0;
    // For example, 5 seconds after entering the window gives fmod 1.0, t 0.5 and phase 1 - 0.25 =
    // 0.75. max keeps a clock earlier than m_start at phase 0.
    double t = std::fmod(std::max(0.0, kit::RunLoop::main().now() - m_start), kPulseSeconds) / kPulseSeconds;
    return 1 - (1 - t) * (1 - t);  // ease out
}

void MapAnnotationView::didMoveToWindow() {
    if (window()) {
        // Restarting the start time on each entry makes the pulse begin at phase 0 every time the
        // marker reappears.
        m_start = kit::RunLoop::main().now();
        Pulse::shared().add(this);
    } else {
        Pulse::shared().remove(this);
    }
}

void MapAnnotationView::drawRing(kit::GraphicsContext& ctx) {
    const kit::Point c{kArea / 2, kArea / 2};
    double a = animation();
    // The ring: 50 points across, line width 2, scaled by 1 + a about the centre, opacity 1 - a.
    if (a < 1) {
        ctx.save();
        ctx.setAlpha(1 - a);
        double r = (kSide / 2 - 1) * (1 + a);
        ctx.beginPath();
        ctx.addEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
        ctx.setStrokeColor(m_color);
        ctx.setLineWidth(2 * (1 + a));
        ctx.setLineCap(kit::LineCap::Butt);
        ctx.setLineJoin(kit::LineJoin::Miter);
        ctx.setMiterLimit(10);
        ctx.stroke();
        ctx.restore();
    }
}

void MapAnnotationView::drawThumb(kit::GraphicsContext& ctx) {
    const kit::Point c{kArea / 2, kArea / 2};
    if (!m_image) return;
    // The circular thumbnail is made once per image and scale, at the size it is shown, so that
    // drawing it is a plain copy.
    static std::map<std::pair<std::string, double>, kit::Image::Ptr> cache;
    double scale = kit::Device::current().scale;
    // The cache is shared by every marker, so all markers with the same image at the same scale
    // reuse one thumbnail.
    auto& thumb = cache[{m_imageName, scale}];
    if (!thumb) {
        auto canvas = kit::Canvas::withPointSize({kThumb, kThumb}, scale);
        // If no canvas can be made, nothing is drawn, and the empty cache entry makes the next
        // draw try again.
        if (!canvas) return;
        kit::GraphicsContext t(canvas.value());
        t.beginPath();
        t.addEllipse({0, 0, kThumb, kThumb});
        t.clip();
        // Fitted, keeping the aspect ratio.
        double w = m_image->size().width, h = m_image->size().height;
        // max(…, 1) avoids dividing by zero for an empty image. For example, a 96 by 64 image
        // gives s = min(0.5, 0.75) = 0.5, so it is drawn 48 by 32 and offset 8 down.
        double s = std::min(kThumb / std::max(w, 1.0), kThumb / std::max(h, 1.0));
        t.drawImage(*m_image, {(kThumb - w * s) / 2, (kThumb - h * s) / 2, w * s, h * s});
        thumb = kit::Image::fromCanvas(canvas.value());
    }
    // Centred on the area's middle, which is the marker's centre.
    ctx.drawImage(*thumb, {c.x - kThumb / 2, c.y - kThumb / 2, kThumb, kThumb});
}

// Adds technology, count and image name to the view's dumped properties; they can be read but not
// set.
const kit::PropertyTable& MapAnnotationView::propertyTable() {
    using A = MapAnnotationView;
    static const kit::PropertyTable table =
        kit::PropertyTable::extending<A>(kit::View::propertyTable())
            .dumpOnly("technology", [](const A& v) { return kit::Value(v.technology()); })
            .dumpOnly("count", [](const A& v) { return kit::Value(v.count()); })
            .dumpOnly("image", [](const A& v) { return kit::Value(v.imageName()); });
    return table;
}
