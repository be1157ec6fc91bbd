/*
 * Draws a window's layer tree into device-pixel canvases, with running animations applied.
 * AnimationDriver::present overlays animated opacity, position, size, rotation, scale and stroke
 * trim on a layer's model values, and tick calls completions for animations that ended.
 * Renderer::update keeps one picture per window: survey records where each visible layer shows in
 * window points and which rectangles changed, mergeDamage turns those into a few pixel rectangles,
 * and drawLayer repaints only the layers meeting them, clipped to them. drawLayer, drawBody and
 * drawContent nest: opacity, shadow and transform, then background, contents, sublayers in z order
 * around the view's drawing, and border, with view drawing going straight into the picture or
 * through a per-layer backing store that prune releases once its layer stops showing.
 */
#include "kit/ui/Renderer.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/core/Device.h"
#include "kit/core/Files.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/gfx/Image.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Layer.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/ImageView.h"

namespace kit {

namespace {

bool finiteRect(const Rect& r) {
    // Animated values can be NaN or infinite; callers skip such layers, and toPixels returns
    // nothing for them.
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The value an animation gives at `t`; a finished animation that stays on the layer keeps its end value.
std::optional<double> animatedValue(const Animation& a, double t) {
    if (auto v = a.valueAt(t)) return v;
    // Before its start, or once finished and set to be removed, an animation contributes nothing;
    // so does one not yet finished that gives no value.
    if (t < 0 || a.removedOnCompletion || !a.finishedAt(t)) return std::nullopt;
    double total = a.totalDuration();
    // An endless animation (infinite total) or one of zero length has no end value to hold.
    if (!std::isfinite(total) || total <= 0) return std::nullopt;
    // Samples just short of totalDuration, so a finished animation left on the layer keeps showing
    // its last value.
    return a.valueAt(std::nextafter(total, 0.0) - 1e-9);
}

// Each field set by some animation replaces the layer's model value in present(); unset fields
// leave that value alone.
struct Overrides {
    std::optional<double> opacity, posX, posY, width, height, rotation, scaleX, scaleY, strokeStart, strokeEnd;
};

void collect(const Animation& a, double t, Overrides& o) {
    // A group runs its members on its own clock: a member's time is the group's local time less
    // the member's beginTime. With duration 2 and a member beginTime of 0.5, group time 1.2 gives
    // the member 0.7; after the end a kept group holds its members at just under 2, about 1.5 for
    // that member.
    if (a.kind == Animation::Kind::Group) {
        if (t < 0) return;
        bool over = t >= a.duration;
        // A removed group vanishes at its end; a kept one freezes at its last instant.
        if (over && a.removedOnCompletion) return;
        double local = over ? std::max(0.0, a.duration - 1e-9) : t;
        for (const auto& m : a.animations)
            if (m) collect(*m, local - m->beginTime, o);
        return;
    }
    auto v = animatedValue(a, t);
    // Non-finite values are dropped so they never reach a frame or transform.
    if (!v || !std::isfinite(*v)) return;
    const std::string& k = a.keyPath;
    // Later animations overwrite earlier ones for the same key path, and unknown key paths are
    // ignored. Opacity and stroke ends are clamped to 0...1, sizes to at least 0, and a uniform
    // scale sets both axes.
    if (k == "opacity")
        o.opacity = std::clamp(*v, 0.0, 1.0);
    else if (k == "position.x")
        o.posX = v;
    else if (k == "position.y")
        o.posY = v;
    else if (k == "bounds.width" || k == "bounds.size.width")
        o.width = std::max(0.0, *v);
    else if (k == "bounds.height" || k == "bounds.size.height")
        o.height = std::max(0.0, *v);
    else if (k == "transform.rotation.z" || k == "transform.rotation")
        o.rotation = v;
    else if (k == "transform.scale" || k == "transform.scale.xy")
        o.scaleX = o.scaleY = v;
    else if (k == "transform.scale.x")
        o.scaleX = v;
    else if (k == "transform.scale.y")
        o.scaleY = v;
    else if (k == "strokeStart")
        o.strokeStart = std::clamp(*v, 0.0, 1.0);
    else if (k == "strokeEnd")
        o.strokeEnd = std::clamp(*v, 0.0, 1.0);
}

// Corners of `r` through `t`, as a bounding box.
Rect transformedBounds(const Rect& r, const AffineTransform& t) {
    // All four corners are mapped because a rotation can send any of them to an extreme; a 100x100
    // rect rotated 45 degrees about the origin yields a box about 141 wide.
    Point c[4] = {t.apply({r.minX(), r.minY()}), t.apply({r.maxX(), r.minY()}), t.apply({r.minX(), r.maxY()}),
                  t.apply({r.maxX(), r.maxY()})};
    double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& p : c) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Point boundsOrigin(const Layer& layer) {
    // Only a layer backed by a view has a bounds origin other than zero.
    return layer.view() ? layer.view()->bounds().origin : Point{};
}

// From a layer's bounds coordinates to its superlayer's.
AffineTransform toSuperlayer(const LayerPresentation& p, Point origin) {
    // Moves the bounds origin to the frame's centre, applies the layer transform about that
    // centre, then places the centre at the frame's midpoint. With frame (10, 20, 100, 50), origin
    // (0, 0) and no transform, bounds point (0, 0) goes to (-50, -25) and then to (10, 20), the
    // frame's corner.
    return AffineTransform::translation(-p.frame.width() / 2 - origin.x, -p.frame.height() / 2 - origin.y)
        .concat(p.transform)
        .concat(AffineTransform::translation(p.frame.midX(), p.frame.midY()));
}

double shadowMargin(const Layer& l) {
    // Offset length plus three blur radii plus 2 points: offset (3, 4) and radius 2 give 5 + 6 + 2
    // = 13.
    return std::hypot(l.shadowOffset().width, l.shadowOffset().height) + 3 * std::max(0.0, l.shadowRadius()) + 2;
}

// As on the platform, a layer that masks to its bounds clips its own shadow away.
bool hasShadow(const Layer& l) {
    return l.shadowOpacity() > 0 && l.shadowColor().a > 0 && !l.masksToBounds();
}

// The part of `path` from fraction `from` to `to` of its length (curves flattened), for stroking.
Path trimmedPath(const Path& path, double from, double to) {
    // Flattens the path into polylines first: each MoveTo starts one, a curve adds 24 straight
    // steps, and Close returns to the subpath's start and opens a new polyline there.
    std::vector<std::vector<Point>> polys;
    Point cur, start;
    for (const auto& e : path.elements()) {
        switch (e.type) {
            case PathElement::Type::MoveTo:
                polys.push_back({e.points[0]});
                cur = start = e.points[0];
                break;
            case PathElement::Type::LineTo:
                if (polys.empty()) polys.push_back({cur});
                polys.back().push_back(e.points[0]);
                cur = e.points[0];
                break;
            case PathElement::Type::CurveTo: {
                if (polys.empty()) polys.push_back({cur});
                Point p0 = cur, p1 = e.points[0], p2 = e.points[1], p3 = e.points[2];
                constexpr int kSteps = 24;
                for (int i = 1; i <= kSteps; ++i) {
                    double t = double(i) / kSteps, u = 1 - t;
                    // Bernstein weights of a cubic Bezier at t; at t = 1 only d is non-zero, so
                    // the last point is exactly p3.
                    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    polys.back().push_back(
                        {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
                }
                cur = p3;
                break;
            }
            case PathElement::Type::Close:
                if (!polys.empty()) polys.back().push_back(start);
                cur = start;
                // Drawing after a Close continues from the subpath's start, as a new polyline.
                polys.push_back({start});
                break;
        }
    }
    double total = 0;
    for (auto& poly : polys)
        for (size_t i = 1; i < poly.size(); ++i)
            total += std::hypot(poly[i].x - poly[i - 1].x, poly[i].y - poly[i - 1].y);
    Path out;
    // An empty or zero-length path strokes nothing.
    if (total <= 0) return out;
    // Distances along the whole path: a total of 100 with from 0.25 and to 0.5 keeps distances
    // 25...50, so a segment spanning 20...40 contributes a line from its quarter point to its end.
    double a = from * total, b = to * total, walked = 0;
    for (auto& poly : polys) {
        // walked runs across all polylines, but each polyline opens its own subpath, so separate
        // subpaths are never joined.
        bool open = false;
        for (size_t i = 1; i < poly.size(); ++i) {
            Point p = poly[i - 1], q = poly[i];
            double len = std::hypot(q.x - p.x, q.y - p.y);
            double s0 = walked, s1 = walked + len;
            walked = s1;
            // Zero-length segments, and segments wholly before a or after b, add nothing.
            if (len <= 0 || s1 < a || s0 > b) continue;
            auto at = [&](double s) {
                double f = std::clamp((s - s0) / len, 0.0, 1.0);
                return Point{p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f};
            };
            if (!open) {
                out.moveTo(at(std::max(a, s0)));
                open = true;
            }
            out.lineTo(at(std::min(b, s1)));
        }
    }
    return out;
}

// A shape layer with part of its stroke showing: fill the whole path, stroke the trimmed part.
void drawTrimmedShape(GraphicsContext& ctx, const ShapeLayer& s, double from, double to) {
    // Nothing is drawn for an empty path; save and restore keep the stroke settings from leaking
    // into later drawing.
    if (s.path().isEmpty()) return;
    ctx.save();
    if (!s.fillColor().isClear()) ctx.fillPath(s.path(), s.fillColor());
    // A trim with to <= from strokes nothing, while the fill still shows.
    if (!s.strokeColor().isClear() && to > from) {
        ctx.setLineWidth(s.lineWidth());
        ctx.setLineCap(s.lineCap());
        ctx.setLineJoin(s.lineJoin());
        if (!s.lineDashPattern().empty()) ctx.setLineDash(0, s.lineDashPattern());
        ctx.strokePath(trimmedPath(s.path(), from, to), s.strokeColor());
    }
    ctx.restore();
}

// Whether `layer` is `root` or lies in the tree under it.
bool isUnder(const Layer& layer, const Layer& root) {
    // Climbs to the topmost superlayer; a layer detached from the window's tree never reaches
    // root.
    const Layer* top = &layer;
    while (top->superlayer()) top = top->superlayer();
    return top == &root;
}

bool isAnimatingImage(const Layer& l) {
    auto* iv = dynamic_cast<ImageView*>(l.view());
    // Only the image view's own layer counts, not its sublayers.
    return iv && iv->isAnimating() && iv->layer().get() == &l;
}

// An animating image view whose frame changed since it was last drawn.
bool imageFrameChanged(const Layer& l) {
    auto* iv = dynamic_cast<ImageView*>(l.view());
    return iv && iv->isAnimating() && iv->layer().get() == &l && iv->showsNewFrame();
}

// Whether one of the layer's animations is between its start and its end.
bool animatingAt(const Layer& l, Date now) {
    for (const auto& [key, a] : l.animations()) {
        if (!a) continue;
        // Any animation whose time lies in [0, totalDuration) counts; one not started yet does
        // not.
        double t = now - a->startedAt;
        if (t >= 0 && t < a->totalDuration()) return true;
    }
    return false;
}

bool intersectsAny(const Rect& r, const std::vector<Rect>& rects) {
    return std::any_of(rects.begin(), rects.end(), [&](const Rect& d) { return d.intersects(r); });
}

// The device pixels a rectangle of window points touches, with a pixel to spare for antialiasing,
// inside a picture of w x h pixels.
PixelRect toPixels(const Rect& r, double scale, int w, int h) {
    if (!finiteRect(r) || r.isEmpty()) return {};
    // Grows outward by a whole pixel on each side, then clamps to the picture. At scale 2, points
    // (10.2, 5, 20, 10) give pixels 19...62 by 9...31, that is {19, 9, 43, 22}.
    double x0 = std::floor(r.minX() * scale) - 1, y0 = std::floor(r.minY() * scale) - 1;
    double x1 = std::ceil(r.maxX() * scale) + 1, y1 = std::ceil(r.maxY() * scale) + 1;
    int ix0 = int(std::clamp(x0, 0.0, double(w))), iy0 = int(std::clamp(y0, 0.0, double(h)));
    int ix1 = int(std::clamp(x1, 0.0, double(w))), iy1 = int(std::clamp(y1, 0.0, double(h)));
    return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    // Bounding box of both; mergeDamage drops empty rectangles before calling this.
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool overlaps(const PixelRect& a, const PixelRect& b) {
    // Strict comparisons: rectangles that only share an edge do not overlap and stay separate.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Few rectangles that cover the damage and do not overlap: overlapping ones are united, then the
// pair whose union adds the least area, until few are left; a picture mostly damaged is redrawn whole.
std::vector<PixelRect> mergeDamage(std::vector<PixelRect> rects, int w, int h) {
    constexpr size_t kMostRects = 8;
    constexpr size_t kMostToPair = 64;
    // Empty rectangles, such as those clamped off the picture, are dropped first.
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const PixelRect& r) { return r.isEmpty(); }),
                rects.end());
    if (rects.empty()) return rects;
    // Each round first unites overlapping rectangles until none overlap, then, if more than
    // kMostRects remain, merges the cheapest pair; the overlap pass runs again because that union
    // may now cover a third rectangle.
    for (;;) {
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < rects.size(); ++i)
                for (size_t j = i + 1; j < rects.size(); ++j)
                    if (overlaps(rects[i], rects[j])) {
                        rects[i] = unite(rects[i], rects[j]);
                        rects.erase(rects.begin() + static_cast<long>(j));
                        merged = true;
                        j = i;  // rects[i] grew: compare it with the rest again
                    }
        }
        if (rects.size() <= kMostRects) break;
        // Past kMostToPair rectangles no pairing is tried: their bounding box replaces them all.
        if (rects.size() > kMostToPair) {
            PixelRect all = rects.front();
            for (const auto& r : rects) all = unite(all, r);
            rects = {all};
            break;
        }
        size_t bi = 0, bj = 1;
        long long best = -1;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                // Cost is the area a union adds beyond its two parts: for two 10x10 squares side
                // by side it is 0, for diagonal neighbours 200. best = -1 marks that no pair has
                // been seen yet.
                long long cost = unite(rects[i], rects[j]).area() - rects[i].area() - rects[j].area();
                if (best < 0 || cost < best) best = cost, bi = i, bj = j;
            }
        rects[bi] = unite(rects[bi], rects[bj]);
        rects.erase(rects.begin() + static_cast<long>(bj));
    }
    long long total = 0;
    for (const auto& r : rects) total += r.area();
    PixelRect whole{0, 0, w, h};
    // More than 70% of the picture damaged means redrawing it whole: in a 100x100 picture,
    // rectangles totalling 7001 pixels exceed 7000 and give one full rectangle.
    if (total * 10 > whole.area() * 7) return {whole};
    return rects;
}

// Whether the window's own background paints every pixel of a picture of w x h device pixels,
// opaquely: then what lay in the picture before never shows, and it need not be cleared first.
bool backgroundCoversPicture(const Layer& root, const LayerPresentation& p, double scale, int w, int h) {
    // Any of these could let earlier pixels show through: a hidden root, transparency, a
    // transform, rounded corners or a shadow.
    if (root.isHidden() || p.opacity < 1 || root.backgroundColor().a < 1 || !p.transform.isIdentity() ||
        root.cornerRadius() > 0 || hasShadow(root) || !finiteRect(p.frame))
        return false;
    // The origin is checked in points against 0, and the far edges in device pixels against the
    // canvas size.
    return p.frame.minX() <= 0 && p.frame.minY() <= 0 && p.frame.maxX() * scale >= w && p.frame.maxY() * scale >= h;
}

}  // namespace

// ---- animations ----

LayerPresentation AnimationDriver::present(const Layer& layer, Date now) const {
    // Starts from the model values; a layer without animations is returned as it is.
    LayerPresentation p;
    p.opacity = layer.opacity();
    p.frame = layer.frame();
    p.transform = layer.transform();
    if (layer.animations().empty()) return p;
    Overrides o;
    // Each animation's time is measured from its own startedAt.
    for (const auto& [key, a] : layer.animations())
        if (a) collect(*a, now - a->startedAt, o);
    if (o.opacity) p.opacity = *o.opacity;
    Point c = p.frame.center();
    Size size = p.frame.size;
    if (o.posX) c.x = *o.posX;
    if (o.posY) c.y = *o.posY;
    if (o.width) size.width = *o.width;
    if (o.height) size.height = *o.height;
    // Position is the centre, so a size change keeps the centre: frame (0, 0, 100, 40) animated to
    // width 50 becomes (25, 0, 50, 40).
    p.frame = {c.x - size.width / 2, c.y - size.height / 2, size.width, size.height};
    if (o.rotation || o.scaleX || o.scaleY) {
        const auto& t = layer.transform();
        // The model transform is split into axis scales (column lengths) and a rotation; any shear
        // is lost, the translation is kept, and animated parts replace their counterparts. A model
        // scale of 2 stays 2 while only the rotation animates.
        double sx = std::hypot(t.a, t.b), sy = std::hypot(t.c, t.d), rot = std::atan2(t.b, t.a);
        if (o.rotation) rot = *o.rotation;
        if (o.scaleX) sx = *o.scaleX;
        if (o.scaleY) sy = *o.scaleY;
        p.transform = AffineTransform::scale(sx, sy)
                          .concat(AffineTransform::rotation(rot))
                          .concat(AffineTransform::translation(t.tx, t.ty));
    }
    // Left empty when no stroke animation runs, so drawContent falls back to the shape's own
    // strokeStart and strokeEnd.
    p.strokeStart = o.strokeStart;
    p.strokeEnd = o.strokeEnd;
    return p;
}

// Reports whether anything under root is still moving, and runs completions for animations that
// ended.
bool AnimationDriver::tick(Layer& root, Date now) {
    struct Finished {
        std::shared_ptr<Layer> layer;
        std::string key;
        std::shared_ptr<Animation> animation;
        bool remove;
    };
    std::vector<Finished> finished;
    bool running = false;
    // Weak entries of animations since destroyed are dropped, so the list of kept completions does
    // not grow without end.
    m_completedKept.erase(
        std::remove_if(m_completedKept.begin(), m_completedKept.end(), [](const auto& w) { return w.expired(); }),
        m_completedKept.end());
    // An animation kept on its layer after finishing stays past its end; this list makes its
    // completion run once only.
    auto alreadyCompleted = [&](const std::shared_ptr<Animation>& a) {
        for (auto& w : m_completedKept)
            if (w.lock() == a) return true;
        return false;
    };
    // Only layers with animations and image views playing frames can be running or ending: those
    // under the root are looked at first, and the tree is walked (in its order, which the
    // completions follow) only when an animation is to end.
    bool ending = false;
    for (ImageView* iv : ImageView::animatingViews())
        if (iv->layer() && isUnder(*iv->layer(), root)) running = true;
    // Same test as the walk below: an animation still inside totalDuration is running; past it, a
    // removed animation is always ending, and a kept one only until it is recorded as completed.
    for (Layer* l : Layer::layersWithAnimations()) {
        if (!isUnder(*l, root)) continue;
        for (const auto& [key, a] : l->animations()) {
            if (!a) continue;
            if (now - a->startedAt < a->totalDuration())
                running = true;
            else if (a->removedOnCompletion || !alreadyCompleted(a))
                ending = true;
        }
    }
    // Nothing has ended, so the global lists answer the question without walking the tree.
    if (!ending) return running;
    // The walk recounts running from the tree itself.
    running = false;
    std::function<void(Layer&)> walk = [&](Layer& l) {
        if (isAnimatingImage(l)) running = true;
        for (const auto& [key, a] : l.animations()) {
            if (!a) continue;
            double t = now - a->startedAt;
            double total = a->totalDuration();
            if (t < total) {
                running = true;
            } else if (a->removedOnCompletion) {
                finished.push_back({l.shared_from_this(), key, a, true});
            } else if (!alreadyCompleted(a)) {
                finished.push_back({l.shared_from_this(), key, a, false});
            }
        }
        // Depth first in sublayer order, so completions run in tree order.
        for (const auto& s : l.sublayers()) walk(*s);
    };
    walk(root);
    // Completions run only after the walk, so a completion that changes the tree cannot disturb
    // it.
    for (auto& f : finished) {
        // The completion is taken out and cleared before it runs, so it runs at most once, even if
        // it re-adds the animation.
        auto completion = std::move(f.animation->completion);
        f.animation->completion = nullptr;
        if (f.remove) {
            // Removed only if the key still holds this animation; an earlier completion may have
            // replaced it.
            if (f.layer->animation(f.key) == f.animation) f.layer->removeAnimation(f.key);
        } else {
            m_completedKept.push_back(f.animation);
        }
        if (completion) completion(true);
    }
    return running;
}

// ---- renderer ----

struct Renderer::ContentCache {
    // Weak, because m_content is keyed by raw pointer: a new layer at a freed layer's address must
    // not inherit its picture.
    std::weak_ptr<Layer> layer;
    Size size;
    // The bounds origin the picture was drawn with; a change redraws it.
    Point origin;
    double scale = 0;
    std::optional<Canvas> canvas;
};

struct Renderer::WindowCache {
    std::weak_ptr<View> window;
    // The root layer's generation when the picture was drawn; a different one means the tree
    // changed.
    std::uint64_t generation = 0;
    Size size;
    double scale = 0;
    std::optional<Canvas> canvas;
    // Where each layer showed in the picture (window points), and which layers were animating.
    std::unordered_map<const Layer*, Rect> extents;
    std::unordered_set<const Layer*> animated;
};

struct Renderer::Pass {
    Date now = 0;
    double scale = 1;
    // Memo for extent(): each layer's drawing area in its own bounds coordinates, fresh for every
    // pass.
    std::unordered_map<const Layer*, Rect> extents;
    // Set when only part of the picture is drawn again: the damaged rectangles (window points) and
    // where each layer shows, so that layers outside the damage are skipped.
    const std::vector<Rect>* damage = nullptr;
    const std::unordered_map<const Layer*, Rect>* windowExtents = nullptr;
};

struct Renderer::Survey {
    // The kept picture's records, or an empty cache when the picture is drawn whole.
    const WindowCache* before = nullptr;
    std::unordered_map<const Layer*, Rect> extents;
    std::unordered_set<const Layer*> animated;
    std::vector<Rect> damage;
    std::vector<const Layer*> shadowed;  // shadows blur what lies beside a damaged rectangle
};

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

// Every call returns the same renderer, so its caches persist between pictures.
Renderer& Renderer::shared() {
    static Renderer r;
    return r;
}

bool Renderer::tickAnimations(Window& window) {
    return m_driver.tick(*window.layer(), RunLoop::main().now());
}

// Only the window picture is dropped: the next update redraws it whole, while layer backing stores
// stay.
void Renderer::invalidate() {
    m_windowCache.reset();
}

// Also releases every layer backing store.
void Renderer::purge() {
    m_content.clear();
    m_windowCache.reset();
}

namespace {
int64_t pixelBytes(const Canvas& canvas) {
    // Stride times rows, which counts any row padding.
    return int64_t(canvas.stride()) * canvas.heightPx();
}
}  // namespace

int64_t Renderer::backingStoreBytes() const {
    int64_t total = 0;
    for (const auto& [layer, cache] : m_content)
        if (cache->canvas) total += pixelBytes(*cache->canvas);
    return total;
}

void Renderer::prune(const std::unordered_map<const Layer*, Rect>* shown) {
    int64_t released = 0;
    for (auto it = m_content.begin(); it != m_content.end();) {
        // With no list of shown layers (as from render), only stores whose layer was destroyed go.
        if (it->second->layer.expired() || (shown && !shown->count(it->first))) {
            if (const auto& canvas = it->second->canvas) released += pixelBytes(*canvas);
            it = m_content.erase(it);
        } else {
            ++it;
        }
    }
    // Once it has freed a picture of some size, malloc serves pictures up to that size from its
    // heap and keeps up to twice as much free there: give large releases back to the system.
    constexpr int64_t kWorthReturning = int64_t(1) << 20;
    // malloc_trim(0) asks glibc to hand free heap memory back to the system once at least a
    // mebibyte of pictures has gone.
    if (released >= kWorthReturning) malloc_trim(0);
}

double Renderer::scale() const {
    // A scale set on the renderer wins only if it is positive and finite; otherwise the device
    // scale applies.
    if (m_scale && *m_scale > 0 && std::isfinite(*m_scale)) return *m_scale;
    return Device::current().scale;
}

const Canvas& Renderer::update(Window& window, bool* changed) {
    // Layout comes first so frames are current when animations are evaluated.
    window.layoutIfNeeded();
    Date now = RunLoop::main().now();
    bool animating = m_driver.tick(*window.layer(), now);
    window.layoutIfNeeded();  // completions may have changed the tree
    double scale = this->scale();
    Size size = window.bounds().size;
    m_animating = animating;
    m_damage.clear();
    if (changed) *changed = false;
    auto& c = m_windowCache;
    // The kept picture is reusable only for the same living window at the same point size and
    // scale.
    bool kept = c && c->canvas && c->window.lock().get() == &window && c->size == size && c->scale == scale;
    // Nothing changed, nothing animates now, and nothing was animating in the kept picture (such
    // layers would still need drawing in their end state): the picture is returned untouched, with
    // changed false.
    if (kept && c->generation == window.layer()->generation() && !animating && c->animated.empty()) return *c->canvas;

    if (!c) c = std::make_unique<WindowCache>();
    // A window without area is still drawn as a one-point square, so a canvas always exists.
    Size drawn = size.width > 0 && size.height > 0 ? size : Size{1, 1};
    // Width 10.5 at scale 2 needs 21 pixels; subtracting 1e-9 keeps float noise just above a whole
    // number, such as 20.0000000001, from adding a pixel.
    bool fits = c->canvas && c->canvas->scale() == scale &&
                c->canvas->widthPx() == std::ceil(drawn.width * scale - 1e-9) &&
                c->canvas->heightPx() == std::ceil(drawn.height * scale - 1e-9);
    if (!fits) {
        auto made = Canvas::withPointSize(drawn, scale);
        if (!made) {
            // Too large to draw: keep the last picture, or a blank one.
            if (!c->canvas) c->canvas = std::move(*Canvas::create(1, 1, scale));
            return *c->canvas;
        }
        c->canvas = std::move(*made);
        // A new canvas holds nothing yet, so it is drawn whole.
        kept = false;
    }
    int w = c->canvas->widthPx(), h = c->canvas->heightPx();

    // Where every visible layer shows now, and what changed since the kept picture.
    Pass pass{now, scale, {}};
    WindowCache empty;
    Survey found;
    // Without a kept picture, the survey still records extents and animating layers for the next
    // update; its damage is replaced by the whole picture below.
    found.before = kept ? c.get() : &empty;
    survey(pass, *window.layer(), AffineTransform{}, Rect{{0, 0}, size}, found);
    if (kept) {
        // A blurred shadow depends on what lies around it: a shadowed layer touched by the damage is
        // drawn again whole.
        for (bool grew = true; grew;) {
            grew = false;
            for (const Layer* l : found.shadowed) {
                const Rect& e = found.extents[l];
                if (e.isEmpty() || !intersectsAny(e, found.damage)) continue;
                bool inside = std::any_of(found.damage.begin(), found.damage.end(),
                                          [&](const Rect& d) { return d.intersection(e) == e; });
                if (!inside) {
                    found.damage.push_back(e);
                    grew = true;
                }
            }
        }
        std::vector<PixelRect> px;
        // Damage in window points becomes device pixels with an antialiasing margin, then a few
        // non-overlapping rectangles.
        for (const auto& r : found.damage) px.push_back(toPixels(r, scale, w, h));
        m_damage = mergeDamage(std::move(px), w, h);
    } else {
        m_damage = {PixelRect{0, 0, w, h}};
    }

    // Empty when the tree changed but no layer was marked dirty: the picture stays, and changed
    // stays false.
    if (!m_damage.empty()) {
        GraphicsContext ctx(*c->canvas);
        std::vector<Rect> points;
        // Uses the root's presented values, so an animated root opacity counts.
        bool covered = backgroundCoversPicture(*window.layer(), m_driver.present(*window.layer(), now), scale, w, h);
        // A full redraw needs no clip; the canvas is cleared to black unless the background covers
        // every pixel.
        if (m_damage.size() == 1 && m_damage.front() == PixelRect{0, 0, w, h}) {
            if (!covered) c->canvas->clear(Color::black());
        } else {
            for (const auto& r : m_damage) {
                // The pixel rectangles go back into points, so the clip falls on whole device
                // pixels.
                points.push_back({r.x / scale, r.y / scale, r.width / scale, r.height / scale});
                ctx.addRect(points.back());
            }
            ctx.save();
            ctx.clip();
            // Under the clip, only the damaged rectangles are cleared before the layers are drawn
            // over them.
            if (!covered) ctx.fillAll(Color::black());
            pass.damage = &points;
            // drawLayer uses these to skip layers whose recorded extent misses every damaged
            // rectangle.
            pass.windowExtents = &found.extents;
        }
        drawLayer(pass, ctx, *window.layer());
        // Undoes the damage clip saved above.
        if (pass.damage) ctx.restore();
        if (changed) *changed = true;
    }
    c->window = window.weak_from_this();
    c->generation = window.layer()->generation();
    c->size = size;
    c->scale = scale;
    c->extents = std::move(found.extents);
    c->animated = std::move(found.animated);
    // Backing stores of layers that no longer show (hidden, transparent, taken out of the window
    // or kept by their owner after) are let go; a layer shown again is drawn again.
    prune(&c->extents);
    return *c->canvas;
}

// Records, for layer and its subtree, the rectangle each visible layer covers in window points and
// the damage each change causes.
void Renderer::survey(Pass& pass, Layer& layer, const AffineTransform& toParentWindow, const Rect& clip, Survey& out) {
    const auto& before = out.before->extents;
    auto was = before.find(&layer);
    // A layer is dirty if marked so, or if it was animating when the kept picture was drawn, since
    // it must now be drawn where its animation left it.
    bool dirty = layer.m_dirty || out.before->animated.count(&layer) > 0;
    // The mark is consumed here, so each change is surveyed once.
    layer.m_dirty = false;
    LayerPresentation p = m_driver.present(layer, pass.now);
    // A hidden, transparent or malformed layer and its whole subtree get no extent; if it changed,
    // its old place is damaged so it disappears, and the subtree's backing stores are pruned at
    // the end of update.
    if (layer.isHidden() || p.opacity <= 0 || !finiteRect(p.frame) || p.frame.width() < 0 || p.frame.height() < 0) {
        if (dirty && was != before.end()) out.damage.push_back(was->second);
        return;
    }
    // A layer in the middle of an animation is drawn again in the next picture as well (where
    // the animation has moved it, or ended); a running image sequence's new frame only now.
    if (animatingAt(layer, pass.now)) {
        out.animated.insert(&layer);
        dirty = true;
    }
    if (imageFrameChanged(layer)) dirty = true;
    Point bo = boundsOrigin(layer);
    AffineTransform toWindow = toSuperlayer(p, bo).concat(toParentWindow);
    // The drawing area from extent(), mapped to window points and cut to the ancestors' masks.
    Rect shown = transformedBounds(extent(pass, layer), toWindow).intersection(clip);
    out.extents[&layer] = shown;
    if (dirty) {
        // Both the old and the new place are damaged, so a moved layer leaves no trace behind.
        if (was != before.end()) out.damage.push_back(was->second);
        out.damage.push_back(shown);
    }
    // A layer whose shadow follows a shadowPath has it drawn from the path alone; the others are
    // listed for the shadow pass in update.
    if (hasShadow(layer) && !layer.shadowPath()) out.shadowed.push_back(&layer);
    // Only masksToBounds narrows the clip handed down; otherwise sublayers may show outside this
    // layer.
    Rect inner = layer.masksToBounds() ? clip.intersection(transformedBounds({bo, p.frame.size}, toWindow)) : clip;
    for (const auto& s : layer.sublayers()) survey(pass, *s, toWindow, inner, out);
}

// Draws the whole tree into a caller's canvas, without the window picture or damage; only backing
// stores of destroyed layers are pruned.
void Renderer::render(Window& window, Canvas& canvas) {
    window.layoutIfNeeded();
    Date now = RunLoop::main().now();
    m_animating = m_driver.tick(*window.layer(), now);
    window.layoutIfNeeded();
    if (!backgroundCoversPicture(*window.layer(), m_driver.present(*window.layer(), now), canvas.scale(),
                                 canvas.widthPx(), canvas.heightPx()))
        canvas.clear(Color::black());
    Pass pass{now, canvas.scale(), {}};
    GraphicsContext ctx(canvas);
    drawLayer(pass, ctx, *window.layer());
    prune();
}

Result<Canvas> Renderer::renderToImage(Window& window) {
    window.layoutIfNeeded();
    Size size = window.bounds().size;
    if (size.width <= 0 || size.height <= 0) return Error{"The window has no size to draw"};
    // Uses the device scale, not a scale set on the renderer.
    auto canvas = Canvas::withPointSize(size, Device::current().scale);
    if (!canvas) return canvas.error();
    render(window, *canvas);
    return canvas;
}

Status Renderer::writePng(Window& window, const std::filesystem::path& path) {
    auto canvas = renderToImage(window);
    if (!canvas) return canvas.error();
    // Missing folders along the path are created first.
    if (path.has_parent_path())
        if (auto made = createFolders(path.parent_path()); !made) return made.error();
    return canvas->writePng(path);
}

// The area a layer draws in its own bounds coordinates: its bounds at the model size, a shape's
// path grown by its line width plus 2, its sublayers' extents through their presented transforms
// unless it masks to bounds, and the shadow margin. Memoised per pass.
Rect Renderer::extent(Pass& pass, Layer& layer) {
    if (auto it = pass.extents.find(&layer); it != pass.extents.end()) return it->second;
    Point bo = boundsOrigin(layer);
    Rect b{bo, layer.frame().size};
    Rect e = b;
    if (auto* shape = dynamic_cast<ShapeLayer*>(&layer); shape && !shape->path().isEmpty())
        e = e.unionWith(shape->path().bounds().insetBy(-shape->lineWidth() - 2, -shape->lineWidth() - 2));
    if (!layer.masksToBounds()) {
        for (const auto& s : layer.sublayers()) {
            // Hidden sublayers are skipped; transparent ones are still counted.
            if (s->isHidden()) continue;
            auto p = m_driver.present(*s, pass.now);
            e = e.unionWith(transformedBounds(extent(pass, *s), toSuperlayer(p, boundsOrigin(*s))));
        }
    }
    if (hasShadow(layer)) {
        double m = shadowMargin(layer);
        // A shadowPath casts from the path's bounds; otherwise the shadow comes from everything
        // gathered so far, grown by shadowMargin on every side.
        Rect shadowed = layer.shadowPath() ? layer.shadowPath()->bounds() : e;
        e = e.unionWith(shadowed.insetBy(-m, -m));
    }
    pass.extents[&layer] = e;
    return e;
}

void Renderer::drawLayer(Pass& pass, GraphicsContext& ctx, Layer& layer) {
    if (layer.isHidden()) return;
    if (pass.damage) {
        auto it = pass.windowExtents->find(&layer);
        // A layer that was not surveyed (absent from windowExtents) is drawn anyway. Skipping a
        // layer also skips its sublayers, which lie inside its extent or its mask.
        if (it != pass.windowExtents->end() && !intersectsAny(it->second, *pass.damage)) return;
    }
    LayerPresentation p = m_driver.present(layer, pass.now);
    if (p.opacity <= 0 || !finiteRect(p.frame) || p.frame.width() < 0 || p.frame.height() < 0) return;
    Point bo = boundsOrigin(layer);

    ctx.save();
    // Same mapping as toSuperlayer: from bounds coordinates to the superlayer's, about the frame's
    // centre.
    ctx.translate(p.frame.midX(), p.frame.midY());
    if (!p.transform.isIdentity()) ctx.concat(p.transform);
    ctx.translate(-p.frame.width() / 2 - bo.x, -p.frame.height() / 2 - bo.y);

    bool visibleSublayers = std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                                        [](const auto& s) { return !s->isHidden() && s->opacity() > 0; });
    View* view = layer.view();
    // Counts the drawn parts: background, contents image, drawn content and border.
    int parts = (layer.backgroundColor().a > 0) + (layer.contents() != nullptr) +
                (layer.drawsContent() || (view && view->drawsContent())) +
                (layer.borderWidth() > 0 && layer.borderColor().a > 0);
    // With more than one part or any visible sublayer, opacity and shadow must apply to the
    // composite: faded separately, overlapping parts would show through each other, and each would
    // cast its own shadow.
    bool several = visibleSublayers || parts > 1;
    bool shadow = hasShadow(layer);

    if (shadow && layer.shadowPath()) {
        // The shadow has the path's shape: drawn on its own, beneath the layer.
        const Path& path = *layer.shadowPath();
        Rect pb = path.bounds();
        double m = shadowMargin(layer);
        // The area holding the path and its offset copy, grown by shadowMargin.
        Rect area = pb.unionWith(pb.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height)).insetBy(-m, -m);
        if (finiteRect(area) && !area.isEmpty()) {
            if (auto sc = Canvas::withPointSize(area.size, pass.scale)) {
                GraphicsContext g(*sc);
                // The shape lies outside the picture; only its shadow falls inside.
                double far = area.width() + 2 * m;
                // The shape is drawn far to the left of the canvas and the shadow offset carries
                // it back by the same distance, so only the shadow lands: an area 40 wide with
                // margin 13 gives far = 66.
                g.translate(-area.x() - far, -area.y());
                // The blur is twice shadowRadius; shadow opacity scales the colour's alpha.
                g.setShadow(
                    {layer.shadowOffset().width + far, layer.shadowOffset().height}, 2 * layer.shadowRadius(),
                    layer.shadowColor().withAlpha(layer.shadowColor().a * std::clamp(layer.shadowOpacity(), 0.0, 1.0)));
                // Filled with an opaque colour, so the shadow's alpha comes from shadowColor and
                // shadowOpacity alone.
                g.fillPath(path, layer.shadowColor().withAlpha(1));
                double a = ctx.alpha();
                ctx.drawCanvas(*sc, area, a * (several ? p.opacity : 1));
            }
        }
        // The shadow is done: the layer itself is drawn without one.
        shadow = false;
    }

    // A transparency layer is used only when several parts must fade or cast a shadow together; a
    // single part takes the alpha or the shadow directly.
    bool group = (p.opacity < 1 && several) || (shadow && several);
    if (group) {
        Rect e = extent(pass, layer);
        ctx.clipToRect(e);  // keeps the offscreen group no larger than the layer's drawing
        if (p.opacity < 1) ctx.setAlpha(ctx.alpha() * p.opacity);
    } else if (p.opacity < 1) {
        ctx.setAlpha(ctx.alpha() * p.opacity);
    }
    if (shadow)
        ctx.setShadow(
            layer.shadowOffset(), 2 * std::max(0.0, layer.shadowRadius()),
            layer.shadowColor().withAlpha(layer.shadowColor().a * std::clamp(layer.shadowOpacity(), 0.0, 1.0)));
    // Inside the group, the alpha and shadow set above apply to the composite as a whole.
    if (group) ctx.beginTransparencyLayer();
    drawBody(pass, ctx, layer, p);
    if (group) ctx.endTransparencyLayer();
    ctx.restore();
}

void Renderer::drawBody(Pass& pass, GraphicsContext& ctx, Layer& layer, const LayerPresentation& p) {
    Point bo = boundsOrigin(layer);
    Rect b{bo, p.frame.size};
    // The corner radius is limited to half the shorter side: 100x40 with radius 30 uses 20.
    double radius = std::clamp(layer.cornerRadius(), 0.0, std::min(b.width(), b.height()) / 2);
    if (layer.backgroundColor().a > 0) {
        if (radius > 0)
            ctx.fillPath(Path::roundedRect(b, radius), layer.backgroundColor());
        else
            ctx.fillRect(b, layer.backgroundColor());
    }
    bool clip = layer.masksToBounds();
    // The mask covers contents and sublayers, but it is restored before the border, which it never
    // clips.
    if (clip) {
        ctx.save();
        if (radius > 0)
            ctx.clipToPath(Path::roundedRect(b, radius));
        else
            ctx.clipToRect(b);
    }
    if (layer.contents()) {
        ImageFilter before = ctx.imageFilter();
        ctx.setImageFilter(layer.magnificationFilter());
        ctx.drawImage(*layer.contents(), b);
        ctx.setImageFilter(before);
        // Once the contents image has cast the shadow set in drawLayer, the shadow is cleared so
        // nothing drawn later casts another.
        if (!clip) ctx.clearShadow();
    }
    // Sublayers in z order (equal ones in tree order); those below zero go under the view's content.
    const auto& subs = layer.sublayers();
    // With every zPosition zero, tree order is drawing order and no sort is needed.
    if (std::all_of(subs.begin(), subs.end(), [](const auto& s) { return s->zPosition() == 0; })) {
        drawContent(pass, ctx, layer, p);
        for (const auto& s : subs) drawLayer(pass, ctx, *s);
    } else {
        std::vector<Layer*> order;
        order.reserve(subs.size());
        for (const auto& s : subs) order.push_back(s.get());
        // Stable, so equal zPositions keep tree order.
        std::stable_sort(order.begin(), order.end(),
                         [](Layer* a, Layer* b) { return a->zPosition() < b->zPosition(); });
        // above is the first sublayer at z >= 0; everything before it goes under the content.
        auto above = std::find_if(order.begin(), order.end(), [](Layer* s) { return s->zPosition() >= 0; });
        for (auto it = order.begin(); it != above; ++it) drawLayer(pass, ctx, **it);
        drawContent(pass, ctx, layer, p);
        for (auto it = above; it != order.end(); ++it) drawLayer(pass, ctx, **it);
    }
    if (clip) ctx.restore();
    if (layer.borderWidth() > 0 && layer.borderColor().a > 0) {
        // The width is capped at half the shorter side, and the stroke runs on a rect inset by
        // half of it so it stays inside the bounds: width 4 on 100x40 strokes a 96x36 rect, with
        // the radius reduced by 2.
        double w = std::min(layer.borderWidth(), std::min(b.width(), b.height()) / 2);
        Rect inner = b.insetBy(w / 2, w / 2);
        ctx.save();
        ctx.setLineWidth(w);
        ctx.strokePath(radius > 0 ? Path::roundedRect(inner, std::max(0.0, radius - w / 2)) : Path::rect(inner),
                       layer.borderColor());
        ctx.restore();
    }
}

void Renderer::drawContent(Pass& pass, GraphicsContext& ctx, Layer& layer, const LayerPresentation& p) {
    View* view = layer.view();
    // The view draws only into its own layer; other layers pointing at it draw nothing through it.
    bool viewDraws = view && view->drawsContent() && view->layer().get() == &layer;
    bool layerDraws = layer.drawsContent();
    if (!viewDraws && !layerDraws) return;
    Point bo = boundsOrigin(layer);

    if (!viewDraws) {
        // Free layers (gradients, shapes) are cheap vectors: drawn each time, with their animated stroke.
        countDraw(layer);
        auto* shape = dynamic_cast<ShapeLayer*>(&layer);
        // An animated stroke trim wins over the shape's own; layers that are not shapes use 0 and
        // 1.
        double from = p.strokeStart.value_or(shape ? shape->strokeStart() : 0);
        double to = p.strokeEnd.value_or(shape ? shape->strokeEnd() : 1);
        // Trimmed drawing is used only when part of the stroke is missing; the full path goes
        // through drawInContext.
        if (shape && (from > 0 || to < 1))
            drawTrimmedShape(ctx, *shape, std::max(0.0, from), std::min(1.0, to));
        else
            layer.drawInContext(ctx);
        layer.clearNeedsDisplay();
        return;
    }

    Size size = layer.frame().size;
    // A view with no area draws nothing.
    if (size.width <= 0 || size.height <= 0) return;
    // Unscaled and unrotated content lands on whole device pixels, so that text stays sharp.
    auto snapped = [&](Rect dst) {
        AffineTransform t = ctx.transform();
        if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && dst.size == size) {
            double x = t.tx + dst.x(), y = t.ty + dst.y(), s = pass.scale;
            dst = dst.offsetBy(std::round(x * s) / s - x, std::round(y * s) / s - y);
        }
        return dst;
    };
    // Views that need no backing store at this scale draw into the picture each time, and any
    // store they had is dropped.
    if (!view->needsBackingStore(pass.scale) && !hasShadow(layer)) {
        // Drawn straight into the picture, stretched like a backing store would be while the
        // layer's size is animated. (A shadow is cast by the whole drawing, so a shadowed layer
        // keeps its backing store.)
        m_content.erase(&layer);
        Rect dst = snapped(Rect{bo, p.frame.size});
        ctx.save();
        ctx.translate(dst.x(), dst.y());
        // Stretches by presented size over model size: a 100-point view animated to 150 is drawn
        // 1.5 times wider.
        ctx.scale(dst.width() / size.width, dst.height() / size.height);
        ctx.translate(-bo.x, -bo.y);
        if (layerDraws) layer.drawInContext(ctx);
        view->drawRect(ctx, Rect{bo, size});
        ctx.restore();
        countDraw(layer);
        layer.clearNeedsDisplay();
        return;
    }
    // Stores are keyed by the layer's address; sameLayer below rejects a reused address.
    auto& slot = m_content[&layer];
    if (!slot) slot = std::make_unique<ContentCache>();
    ContentCache& c = *slot;
    bool sameLayer = c.layer.lock().get() == &layer;
    // Redrawn when the layer, size, scale or bounds origin changed, when the layer asked for
    // display, or when an animating image shows a new frame; otherwise the stored picture is drawn
    // again.
    bool stale = !sameLayer || !c.canvas || c.size != size || c.scale != pass.scale || c.origin != bo ||
                 layer.needsDisplay() || imageFrameChanged(layer);
    if (stale) {
        // Reuse the cached canvas when it already has the right pixel size.
        int wPx = static_cast<int>(std::ceil(size.width * pass.scale - 1e-9));
        int hPx = static_cast<int>(std::ceil(size.height * pass.scale - 1e-9));
        if (c.canvas && c.canvas->widthPx() == wPx && c.canvas->heightPx() == hPx && c.canvas->scale() == pass.scale) {
            c.canvas->clear();
        } else {
            auto made = Canvas::withPointSize(size, pass.scale);
            // If no canvas can be made, the layer is left out of this picture.
            if (!made) return;
            c.canvas = std::move(*made);
        }
        {
            // The context is scoped to this block and gone before the store is drawn into the
            // picture.
            GraphicsContext g(*c.canvas);
            g.translate(-bo.x, -bo.y);
            if (layerDraws) layer.drawInContext(g);
            view->drawRect(g, Rect{bo, size});
        }
        countDraw(layer);
        layer.clearNeedsDisplay();
        c.layer = layer.weak_from_this();
        c.size = size;
        c.scale = pass.scale;
        c.origin = bo;
    }
    // The store is stretched to the presented size, as the direct path does.
    ctx.drawCanvas(*c.canvas, snapped(Rect{bo, p.frame.size}));
}

}  // namespace kit
