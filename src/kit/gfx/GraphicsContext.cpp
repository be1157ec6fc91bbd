/*
 * Draws onto a Canvas's pixels through Cairo, with a base scale that turns points into device
 * pixels. Path calls build Cairo's current path in user space; each painting call wraps its
 * drawing in an Op that Impl::paint runs twice when a shadow is set: first into a blurred alpha
 * mask, then onto the canvas, unless the content's device bounds miss the clip. DrawState holds
 * what Cairo does not keep: colours, stroke style, alpha, shadow, and clip paths in device pixels
 * for replay into masks. It is pushed by save() and by transparency layers alongside Cairo's own
 * state. Strongly reduced images can come from a per-thread cache of filtered renditions.
 */
#include "kit/gfx/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <list>
#include <memory>

#include "kit/gfx/Blur.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/Image.h"
#include "kit/gfx/internal/CairoHandle.h"
#include "kit/gfx/internal/ImageData.h"
#include "kit/gfx/internal/Text.h"

namespace kit {

namespace {

using gfx::CairoContext;
using gfx::CairoPath;
using gfx::CairoPattern;
using gfx::CairoSurface;

// A path kept in device pixels, shared between saved states.
using DevicePath = std::shared_ptr<const cairo_path_t>;

// A clip as clip() recorded it: its path in device pixels and its fill rule, so applyClips can
// rebuild the same clip on a shadow mask whose matrix differs from the canvas.
struct ClipEntry {
    DevicePath path;
    FillRule rule;
};

// Any rule other than EvenOdd maps to Cairo's winding rule.
cairo_fill_rule_t cairoRule(FillRule r) {
    return r == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

bool finite(Point p) {
    return p.isFinite();
}
// A rect counts as finite only when its origin, width and height all are; callers drop non-finite
// input here before it reaches Cairo.
bool finite(const Rect& r) {
    return finite(r.origin) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Bounds of four transformed corners of a user-space box.
Rect deviceBoundsOf(cairo_t* cr, double x0, double y0, double x1, double y1) {
    // The corners are (x0,y0), (x1,y0), (x0,y1), (x1,y1); under rotation any corner can be the
    // extreme, so all four are mapped. A 10 by 10 box turned 45 degrees gives a box about 14.14
    // wide.
    double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// The current path in device pixels (the path stays in place).
DevicePath copyDevicePath(cairo_t* cr) {
    // With the identity matrix set, cairo_copy_path returns device coordinates; Cairo keeps paths
    // in device space, so switching the matrix does not move the path, and restore puts the user
    // matrix back.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    DevicePath p = CairoPath(cairo_copy_path(cr));
    cairo_restore(cr);
    return p;
}

// Fill extents of the current path in device pixels; stroke width is not included.
Rect deviceExtentsOfPath(cairo_t* cr) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    cairo_restore(cr);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The result maps a point through `first` and then through `then`; user matrix then d2t gives user
// space to target space.
cairo_matrix_t multiply(const cairo_matrix_t& first, const cairo_matrix_t& then) {
    cairo_matrix_t r;
    cairo_matrix_multiply(&r, &first, &then);
    return r;
}

// The deviceToTarget passed when an Op paints on the canvas itself.
const cairo_matrix_t kIdentity = {1, 0, 0, 1, 0, 0};

// How many device pixels one image pixel covers along each axis when the image is drawn through
// `userToDevice`, scaled by (sx, sy) first.
Size imageScaleOnDevice(const cairo_matrix_t& userToDevice, double sx, double sy) {
    // Each column's length is how far one unit along that axis moves on the device. Under a device
    // scale of 2 with sx = 0.25, one image pixel covers 0.5 device pixels.
    return {std::hypot(userToDevice.xx, userToDevice.yx) * std::abs(sx),
            std::hypot(userToDevice.xy, userToDevice.yy) * std::abs(sy)};
}

// The sampling filter for an image drawn at `onDevice` device pixels per image pixel. Enlarged or
// mildly reduced images (down to half size) are sampled bilinearly: every image pixel still
// contributes, and it costs a fraction of the box-filtered reduction, which is kept for images
// reduced further, where bilinear sampling would skip pixels and shimmer.
cairo_filter_t imageFilterFor(ImageFilter requested, Size onDevice) {
    // The smaller axis decides. For (0.3, 2) the least is 0.3, so the box filter is used; a
    // Nearest request is honoured only when no axis is reduced, and otherwise falls back to
    // bilinear or box.
    double least = std::min(onDevice.width, onDevice.height);
    if (requested == ImageFilter::Nearest && least >= 1) return CAIRO_FILTER_NEAREST;
    return least >= 0.5 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD;
}

// Reduced renditions of images. An image drawn at less than half its size is box-filtered,
// which costs tens of nanoseconds a device pixel (a title image takes over a millisecond); the
// same image drawn again the same way (a view's picture drawn again) is copied from the filtered
// pixels kept from the last time. Only a drawing seen twice among the last few reduced drawings
// is kept (a long run of frames, each drawn once per loop, keeps nothing), within a small budget,
// the least recently used first out. Per thread.
class Renditions {
public:
    // Where an image's pixels land: the device pixels (x, y, width, height) it covers, its
    // device-space mapping and rectangle relative to (x, y), and the context's clip.
    struct Key {
        // Compared by address only; find() also checks the weak pointer, since a new image can
        // reuse a freed address.
        const ImageData* image = nullptr;
        // The device pixel box the drawing covers, its origin floored and its far edges rounded
        // up.
        int x = 0, y = 0, width = 0, height = 0;
        double xx = 0, yy = 0, x0 = 0, y0 = 0;      // image pixels to rendition pixels
        double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;  // the rectangle, in rendition pixels
        // Flattened in groups of four: x, y, width, height.
        std::vector<double> clips;                  // the context's clip rectangles, in device pixels
        cairo_filter_t filter = CAIRO_FILTER_GOOD;
        // The defaulted comparison checks every field exactly, clips element by element, so any
        // sub-pixel shift or changed clip is a different drawing.
        bool operator==(const Key&) const = default;
    };

    // One cache per thread, so no locking is needed between threads.
    static Renditions& local() {
        thread_local Renditions r;
        return r;
    }

    // The kept rendition for `key`, or null; when none is kept and the drawing was seen lately,
    // `make` is asked for one (null: none) and it is kept.
    cairo_surface_t* find(const Key& key, const std::shared_ptr<ImageData>& image,
                          const std::function<CairoSurface()>& make) {
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (!(it->key == key)) continue;
            // Same key but the weak pointer no longer names this image: the entry is stale, so it
            // is dropped and the lookup carries on as a miss.
            if (it->image.lock() != image) {  // another image now lives at that address
                drop(it);
                break;
            }
            // A hit moves to the front (most recently used) without copying the entry.
            m_kept.splice(m_kept.begin(), m_kept, it);
            return m_kept.front().surface.get();
        }
        // A first sighting is only recorded; a rendition is made only on the second sighting
        // within the last kSeen misses.
        auto seen = std::find(m_seen.begin(), m_seen.end(), key);
        if (seen == m_seen.end()) {
            m_seen.push_front(key);
            // The oldest sighting is forgotten. With nine different drawings before a repeat, the
            // repeated one counts as new again.
            if (m_seen.size() > kSeen) m_seen.pop_back();
            return nullptr;
        }
        // Seen twice: the sighting is used up whether or not a rendition is kept below.
        m_seen.erase(seen);
        // The rendition starts at device (0, 0), so its size runs to the drawing's far corner at 4
        // bytes a pixel. A drawing at (100, 50) sized 200 by 100 gives 300 × 150 × 4 = 180000
        // bytes.
        size_t bytes = size_t(key.x + key.width) * size_t(key.y + key.height) * 4;
        // A single rendition may take at most a quarter of the budget, 1 MiB.
        if (bytes > kBudgetBytes / 4) return nullptr;
        CairoSurface made = make();
        // `make` may decline; nothing is kept and the drawing is drawn the ordinary way.
        if (!made) return nullptr;
        // Entries whose images are gone are purged first, freeing budget before anything live is
        // evicted.
        for (auto it = m_kept.begin(); it != m_kept.end();)  // images gone
            it = it->image.expired() ? drop(it) : std::next(it);
        while (!m_kept.empty() && m_bytes + bytes > kBudgetBytes) drop(std::prev(m_kept.end()));
        m_kept.push_front({key, image, std::move(made), bytes});
        m_bytes += bytes;
        return m_kept.front().surface.get();
    }

private:
    // At most eight recent sightings and a 4 MiB (4 << 20 bytes) budget.
    static constexpr size_t kSeen = 8;
    static constexpr size_t kBudgetBytes = size_t(4) << 20;
    struct Entry {
        Key key;
        // Lets find() tell a destroyed image, or another image at the same address, from the one
        // that was drawn.
        std::weak_ptr<ImageData> image;
        CairoSurface surface;
        size_t bytes = 0;
    };
    // Keeps m_bytes in step with the list and returns the next iterator, so callers can drop
    // entries while walking it.
    std::list<Entry>::iterator drop(std::list<Entry>::iterator it) {
        m_bytes -= it->bytes;
        return m_kept.erase(it);
    }
    std::list<Entry> m_kept;  // most recently used first
    std::deque<Key> m_seen;
    size_t m_bytes = 0;
};

}  // namespace

// Everything the drawing state holds beyond Cairo's own transform and clip.
struct DrawState {
    Color fill = Color::black();
    Color stroke = Color::black();
    double lineWidth = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 10;
    std::vector<double> dash;
    double dashPhase = 0;
    double alpha = 1;
    ImageFilter imageFilter = ImageFilter::Linear;
    Shadow shadow;
    bool hasShadow = false;
    bool singular = false;  // the transform cannot be inverted: nothing draws
    // Clip paths in device pixels, in the order they were set. Cairo's clip on the canvas context
    // is the one that applies there; this list is replayed into shadow masks, and save/restore
    // keeps it in step with Cairo's.
    std::vector<ClipEntry> clips;
};

struct GraphicsContext::Impl {
    // An operation that paints onto `target`, whose user space is device pixels mapped through
    // deviceToTarget (identity for the canvas itself, a scaled offset for a shadow mask).
    using Op = std::function<void(cairo_t* target, const cairo_matrix_t& deviceToTarget)>;

    struct Saved {
        DrawState state;
        // Set for entries pushed by beginTransparencyLayer; restore() stops at these and only
        // endTransparencyLayer pops them.
        bool isLayer = false;
    };

    std::shared_ptr<ImageData> target;  // kept alive even if the Canvas object moves
    Size sizePoints;
    CairoContext context;
    cairo_t* cr = nullptr;  // context.get()
    // Device pixels per point, applied once as the base matrix in the constructor.
    double scale;
    DrawState st;
    std::vector<Saved> stack;
    // Created on the first text drawing and released before the Cairo context in the destructor.
    gfx::GObjectRef<PangoContext> pango;

    cairo_matrix_t ctm() const {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        return m;
    }

    // Each recorded path is re-appended under d2t so device-pixel paths land in the right place on
    // the target; successive cairo_clip calls intersect.
    void applyClips(cairo_t* t, const cairo_matrix_t& d2t) const {
        for (const auto& c : st.clips) {
            cairo_set_matrix(t, &d2t);
            cairo_new_path(t);
            cairo_append_path(t, c.path.get());
            cairo_set_fill_rule(t, cairoRule(c.rule));
            cairo_clip(t);
        }
        // Leaves the target without a current path even when there are no clips, so the Op starts
        // clean.
        cairo_new_path(t);
    }

    // The clip's extents in device pixels, read under the identity matrix and then restored.
    Rect deviceClipExtents() const {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        cairo_restore(cr);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    void paint(const Op& op, const Rect& deviceBounds) {
        // A singular transform draws nothing, not even a shadow.
        if (st.singular) return;
        // The shadow goes first so the content composites on top of it.
        if (st.hasShadow && st.shadow.isVisible()) drawShadow(op, deviceBounds);
        // Content wholly outside the clip draws nothing there (only its shadow, above, may fall
        // inside): Cairo would still build and cut it. The bounds are the same ones the shadow
        // trusts, with a pixel to spare.
        if (finite(deviceBounds) && !deviceBounds.isEmpty() &&
            !deviceBounds.insetBy(-2, -2).intersects(deviceClipExtents()))
            return;
        // Save/restore keeps the Op's matrix, source and clip changes from leaking into later
        // drawing.
        cairo_save(cr);
        op(cr, kIdentity);
        cairo_restore(cr);
    }

    // The shadow: the content's alpha rendered into a small A8 mask that covers only the content's
    // bounds plus the blur margin (at reduced resolution for large blurs), blurred, then painted
    // in the shadow colour at the offset.
    void drawShadow(const Op& op, const Rect& content) {
        const Shadow& sh = st.shadow;
        // The blur value is treated as twice the standard deviation in points; blur 8 at scale 2
        // gives sigma 8 device pixels.
        double sigma = std::max(0.0, sh.blur) / 2 * scale;
        double offX = sh.offset.width * scale, offY = sh.offset.height * scale;
        // Three sigmas cover the blur's visible reach, plus one pixel: sigma 8 gives a margin of
        // 25.
        double margin = std::ceil(3 * sigma) + 1;
        Rect clip = deviceClipExtents();
        // Only source pixels whose shadow can land inside the clip matter: the clip moved back by
        // the offset and grown by the margin.
        Rect visible = clip.offsetBy(-offX, -offY).insetBy(-margin, -margin);
        Rect src = content.insetBy(-margin, -margin).intersection(visible);
        if (src.isEmpty() || !finite(src)) return;
        // Snapped outward to whole device pixels.
        double x0 = std::floor(src.minX()), y0 = std::floor(src.minY());
        double x1 = std::ceil(src.maxX()), y1 = std::ceil(src.maxY());
        // One mask pixel per k device pixels, and k is at least 1: sigma 8 gives k 2 and sigma 20
        // gives k 6.
        double k = std::max(1.0, std::floor(sigma / 3));
        // A 100 by 60 device region with k 2 gives a 50 by 30 mask.
        int mw = static_cast<int>(std::ceil((x1 - x0) / k)), mh = static_cast<int>(std::ceil((y1 - y0) / k));
        if (mw <= 0 || mh <= 0 || mw > Canvas::kMaxSidePx || mh > Canvas::kMaxSidePx) return;

        CairoSurface maskSurface(cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh));
        cairo_surface_t* mask = maskSurface.get();
        // When the mask cannot be made there is no shadow; paint still draws the content.
        if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) return;
        {
            // The scope ends the mask context before flushing, so all drawing has reached the
            // pixels.
            CairoContext mc(cairo_create(mask));
            cairo_matrix_t d2t;
            // Maps a device point p to (p - (x0, y0)) / k: device (x0, y0) lands at mask (0, 0),
            // and (x0 + 2k, y0) at (2, 0).
            cairo_matrix_init_scale(&d2t, 1 / k, 1 / k);
            cairo_matrix_translate(&d2t, -x0, -y0);
            // The content is clipped before it casts a shadow, as it is on the canvas.
            applyClips(mc.get(), d2t);
            // The Op draws in its usual colours; only coverage survives in the A8 mask.
            op(mc.get(), d2t);
        }
        // Flush before touching the pixels directly, then mark them dirty so Cairo knows they
        // changed behind it; the blur radius is in mask pixels, hence sigma / k.
        cairo_surface_flush(mask);
        blurAlpha(cairo_image_surface_get_data(mask), mw, mh, cairo_image_surface_get_stride(mask), sigma / k);
        cairo_surface_mark_dirty(mask);

        // Colour the blurred alpha into a small premultiplied image: Pixman scales and composites
        // ARGB32 sources much faster than A8 masks.
        CairoSurface shadeSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mw, mh));
        cairo_surface_t* shade = shadeSurface.get();
        if (cairo_surface_status(shade) == CAIRO_STATUS_SUCCESS) {
            const uint8_t* ma = cairo_image_surface_get_data(mask);
            int mstride = cairo_image_surface_get_stride(mask);
            uint8_t* sd = cairo_image_surface_get_data(shade);
            int sstride = cairo_image_surface_get_stride(shade);
            auto chan = [](double v) { return std::clamp(v, 0.0, 1.0); };
            // Shadow colour components premultiplied by its clamped alpha.
            double ca = chan(sh.color.a), cr8 = chan(sh.color.r) * ca, cg8 = chan(sh.color.g) * ca,
                   cb8 = chan(sh.color.b) * ca;
            // One premultiplied ARGB value per coverage level. With shadow alpha 0.5, coverage 255
            // gives an alpha byte of 128 (127.5 rounded).
            uint32_t lut[256];
            for (int a = 0; a < 256; ++a) {
                auto q = [a](double c) { return static_cast<uint32_t>(std::lround(c * a)); };
                lut[a] = (q(ca) << 24) | (q(cr8) << 16) | (q(cg8) << 8) | q(cb8);
            }
            for (int y = 0; y < mh; ++y) {
                const uint8_t* srow = ma + static_cast<size_t>(y) * mstride;
                // Rows are addressed by each surface's stride, which can exceed the row width.
                auto* drow = reinterpret_cast<uint32_t*>(sd + static_cast<size_t>(y) * sstride);
                for (int x = 0; x < mw; ++x) drow[x] = lut[srow[x]];
            }
            cairo_surface_mark_dirty(shade);

            cairo_save(cr);
            // The shade is placed in device pixels, independent of the user transform.
            cairo_identity_matrix(cr);
            CairoPattern pat(cairo_pattern_create_for_surface(shade));
            cairo_matrix_t pm;
            cairo_matrix_init_scale(&pm, 1 / k, 1 / k);
            // Maps a device point to shade pixels: subtract the shadowed origin (x0 + offX, y0 +
            // offY), then divide by k.
            cairo_matrix_translate(&pm, -(x0 + offX), -(y0 + offY));
            cairo_pattern_set_matrix(pat.get(), &pm);
            // Bilinear smooths a mask enlarged k times; at k 1 pixels map one to one.
            cairo_pattern_set_filter(pat.get(), k > 1 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
            cairo_set_source(cr, pat.get());
            // Covers mw × k by mh × k device pixels, which can pass src's far edges by up to k - 1
            // pixels.
            cairo_rectangle(cr, x0 + offX, y0 + offY, mw * k, mh * k);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    }

    // The context's alpha multiplies every colour's own alpha.
    void setSource(cairo_t* t, const Color& c) const { cairo_set_source_rgba(t, c.r, c.g, c.b, c.a * st.alpha); }

    // Stroke style on `t`, whose matrix is already user space (or device space for hairlines).
    void applyStrokeStyle(cairo_t* t, bool hairline, double userToDevice) const {
        cairo_set_line_cap(t, st.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                              : st.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(t, st.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                               : st.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(t, st.miterLimit);
        // Hairlines are stroked under a device matrix, where width 1 is one device pixel.
        cairo_set_line_width(t, hairline ? 1 : st.lineWidth);
        if (st.dash.empty()) {
            cairo_set_dash(t, nullptr, 0, 0);
        } else {
            std::vector<double> d = st.dash;
            double phase = st.dashPhase;
            // Dash lengths are in user units; a hairline stroked in device space scales them to
            // keep their length. With factor 2, dashes {3, 1} become {6, 2}.
            if (hairline) {
                for (auto& v : d) v *= userToDevice;
                phase *= userToDevice;
            }
            cairo_set_dash(t, d.data(), static_cast<int>(d.size()), phase);
        }
    }

    // Device pixels per user unit (for hairline dashes).
    double userToDeviceFactor() const {
        cairo_matrix_t m = ctm();
        // The square root of the determinant's magnitude is the mean of the axis scales: scales 2
        // and 8 give 4, and rotation does not change it.
        return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    }

    Rect strokeDeviceBounds() {
        bool hairline = st.lineWidth == 0;
        // A hairline reaches half a device pixel past the path; one pixel is kept spare.
        if (hairline) return deviceExtentsOfPath(cr).insetBy(-1, -1);
        cairo_save(cr);
        applyStrokeStyle(cr, false, 1);
        // Dashing only removes ink, so extents of the undashed stroke bound the dashed one.
        cairo_set_dash(cr, nullptr, 0, 0);
        double x0, y0, x1, y1;
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        // cairo_stroke_extents reports user space; the four corners are mapped to device pixels,
        // with one more pixel spare for antialiasing.
        Rect r = deviceBoundsOf(cr, x0, y0, x1, y1);
        cairo_restore(cr);
        return r.insetBy(-1, -1);
    }

    // Fills and/or strokes the current path, consuming it.
    void drawPath(bool doFill, bool doStroke, FillRule rule) {
        // With no current point, or a singular transform, the path is discarded and nothing draws.
        if (st.singular || !cairo_has_current_point(cr)) {
            cairo_new_path(cr);
            return;
        }
        // Copied in device pixels before clearing, since the Op may replay it under two matrices
        // (shadow mask and canvas).
        auto path = copyDevicePath(cr);
        Rect bounds = doFill ? deviceExtentsOfPath(cr) : Rect{};
        if (doStroke) bounds = bounds.unionWith(strokeDeviceBounds());
        // Filling and stroking consume the current path, as Cairo's own calls do.
        cairo_new_path(cr);
        // Captured so the Op can stroke under user × d2t wherever it is replayed.
        cairo_matrix_t user = ctm();
        double u2d = userToDeviceFactor();
        bool hairline = st.lineWidth == 0;
        // Colours are captured when called, not read when the Op runs.
        Color fillColor = st.fill, strokeColor = st.stroke;
        paint(
            [&](cairo_t* t, const cairo_matrix_t& d2t) {
                cairo_set_matrix(t, &d2t);
                cairo_new_path(t);
                cairo_append_path(t, path.get());
                if (doFill) {
                    cairo_set_fill_rule(t, cairoRule(rule));
                    setSource(t, fillColor);
                    // fill_preserve keeps the path for the stroke that follows.
                    if (doStroke)
                        cairo_fill_preserve(t);
                    else
                        cairo_fill(t);
                }
                if (doStroke) {
                    // Ordinary strokes run under the user transform so width and dashes scale with
                    // it; hairlines run under d2t alone.
                    cairo_matrix_t m = hairline ? d2t : multiply(user, d2t);
                    cairo_set_matrix(t, &m);
                    applyStrokeStyle(t, hairline, u2d);
                    setSource(t, strokeColor);
                    cairo_stroke(t);
                }
            },
            bounds);
    }

    void paintPattern(cairo_pattern_t* pattern, double alpha) {
        // Gradient coordinates are in user space, so the pattern is painted under user × d2t; the
        // clip extents as bounds mean the clip test never skips it.
        cairo_matrix_t user = ctm();
        paint(
            [&](cairo_t* t, const cairo_matrix_t& d2t) {
                cairo_matrix_t m = multiply(user, d2t);
                cairo_set_matrix(t, &m);
                cairo_set_source(t, pattern);
                cairo_paint_with_alpha(t, alpha);
            },
            deviceClipExtents());
    }

    // Draws a reduced image from its kept rendition (see Renditions); false when it is not one.
    bool drawKeptRendition(const Image& image, const Rect& rect, double alpha);

    void drawSurface(cairo_surface_t* surface, const Rect& rect, double alpha, const Color* tint) {
        if (!surface || st.singular || !finite(rect) || rect.isEmpty()) return;
        int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        if (w <= 0 || h <= 0) return;
        cairo_matrix_t user = ctm();
        Rect bounds = deviceBoundsOf(cr, rect.minX(), rect.minY(), rect.maxX(), rect.maxY());
        // A 400-pixel-wide image drawn 100 points wide gives sx 0.25.
        double sx = rect.width() / w, sy = rect.height() / h;
        Color tintColor = tint ? *tint : Color{};
        // Alpha is clamped to [0, 1] and multiplied by the context's alpha.
        double a = std::clamp(alpha, 0.0, 1.0) * st.alpha;
        paint(
            [&](cairo_t* t, const cairo_matrix_t& d2t) {
                cairo_matrix_t m = multiply(user, d2t);
                cairo_set_matrix(t, &m);
                cairo_rectangle(t, rect.minX(), rect.minY(), rect.width(), rect.height());
                // Clipping to the rect keeps PAD extension from painting beyond it.
                cairo_clip(t);
                cairo_translate(t, rect.minX(), rect.minY());
                // Image pixel (i, j) then lands at rect origin + (i × sx, j × sy).
                cairo_scale(t, sx, sy);
                CairoPattern pat(cairo_pattern_create_for_surface(surface));
                // PAD repeats the edge pixels so filtering at the borders does not fade into
                // transparency.
                cairo_pattern_set_extend(pat.get(), CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(pat.get(), imageFilterFor(st.imageFilter, imageScaleOnDevice(user, sx, sy)));
                // Tinted: the image's alpha masks a solid tint colour whose alpha takes the
                // context's alpha.
                if (tint) {
                    cairo_set_source_rgba(t, tintColor.r, tintColor.g, tintColor.b, tintColor.a * st.alpha);
                    cairo_mask(t, pat.get());
                } else {
                    cairo_set_source(t, pat.get());
                    cairo_paint_with_alpha(t, a);
                }
            },
            bounds);
    }
};

bool GraphicsContext::Impl::drawKeptRendition(const Image& image, const Rect& rect, double alpha) {
    // Only images reduced below half size, drawn without rotation or shadow.
    const auto& data = image.data();
    // Shadows are excluded because the rendition path paints only the cached pixels.
    if (!data || st.singular || st.hasShadow || !finite(rect) || rect.isEmpty()) return false;
    int w = data->widthPx(), h = data->heightPx();
    if (w <= 0 || h <= 0) return false;
    cairo_matrix_t user = ctm();
    double sx = rect.width() / w, sy = rect.height() / h;
    // Only axis-aligned mappings with positive scales, so the drawing is a device rectangle.
    if (user.xy != 0 || user.yx != 0 || !(user.xx > 0) || !(user.yy > 0)) return false;
    cairo_filter_t filter = imageFilterFor(st.imageFilter, imageScaleOnDevice(user, sx, sy));
    // Only images reduced below half size on some axis, where the box filter is used.
    if (filter != CAIRO_FILTER_GOOD) return false;
    // The drawing in device pixels: the clip (the rectangle) and the image's mapping.
    double dx0 = user.xx * rect.minX() + user.x0, dy0 = user.yy * rect.minY() + user.y0;
    double dx1 = user.xx * rect.maxX() + user.x0, dy1 = user.yy * rect.maxY() + user.y0;
    double fx0 = std::floor(dx0), fy0 = std::floor(dy0);
    // Keeps the integer conversions below in range: origin within 1e7 pixels, size under 1e5.
    if (!(std::fabs(fx0) < 1e7 && std::fabs(fy0) < 1e7 && dx1 - dx0 < 1e5 && dy1 - dy0 < 1e5)) return false;
    int x = int(fx0), y = int(fy0);
    // Partial pixels count: dx0 10.3 and dx1 60.7 give x 10 and rw 51.
    int rw = int(std::ceil(dx1)) - x, rh = int(std::ceil(dy1)) - y;
    if (rw <= 0 || rh <= 0) return false;
    // The context's clip takes part in how Cairo composites (and so in the last bit of the
    // filtered values): the rendition is drawn under the same clip, which must be rectangles.
    std::vector<double> clips;
    {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        // Read under the identity matrix, so the rectangles are in device pixels.
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        cairo_restore(cr);
        // When the clip is not made of rectangles the status is an error, and the drawing is not
        // cached.
        bool rectangles = list->status == CAIRO_STATUS_SUCCESS;
        for (int i = 0; rectangles && i < list->num_rectangles; ++i) {
            const auto& r = list->rectangles[i];
            clips.insert(clips.end(), {r.x, r.y, r.width, r.height});
        }
        cairo_rectangle_list_destroy(list);
        if (!rectangles) return false;
    }
    // The image's device scale (user.xx × sx), its fractional offset within the box, the rectangle
    // relative to the box, the clip and the filter.
    Renditions::Key key{data.get(), x,       y,       rw,      rh,      user.xx * sx, user.yy * sy, dx0 - x,
                        dy0 - y,    dx0 - x, dy0 - y, dx1 - x, dy1 - y, clips,        filter};
    cairo_surface_t* kept = Renditions::local().find(key, data, [&]() -> CairoSurface {
        cairo_surface_t* source = data->surface();
        if (!source) return nullptr;
        // At the drawing's own device coordinates (an offset surface would round the filter's
        // positions differently): the pixels from (0, 0), not much more than the drawing's own.
        if (int64_t(x + rw) * (y + rh) > 2 * int64_t(rw) * rh) return nullptr;
        CairoSurface out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x + rw, y + rh));
        if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
        // Drawn exactly as drawSurface draws it.
        CairoContext c(cairo_create(out.get()));
        // All clip rectangles go into one path and are clipped once, so their union is the clip.
        for (size_t i = 0; i + 3 < clips.size(); i += 4)
            cairo_rectangle(c.get(), clips[i], clips[i + 1], clips[i + 2], clips[i + 3]);
        if (!clips.empty()) cairo_clip(c.get());
        // The same user matrix as the canvas, so every sample lands at the same device position.
        cairo_set_matrix(c.get(), &user);
        cairo_rectangle(c.get(), rect.minX(), rect.minY(), rect.width(), rect.height());
        cairo_clip(c.get());
        cairo_translate(c.get(), rect.minX(), rect.minY());
        cairo_scale(c.get(), sx, sy);
        CairoPattern pat(cairo_pattern_create_for_surface(source));
        cairo_pattern_set_extend(pat.get(), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pat.get(), filter);
        cairo_set_source(c.get(), pat.get());
        cairo_paint(c.get());
        // The context is destroyed before flushing, so every drawn pixel is in the surface.
        c.reset();
        cairo_surface_flush(out.get());
        return out;
    });
    if (!kept) return false;
    double a = std::clamp(alpha, 0.0, 1.0) * st.alpha;
    Rect bounds{double(x), double(y), double(rw), double(rh)};
    paint(
        [&](cairo_t* t, const cairo_matrix_t& d2t) {
            // Device matrix: rendition pixels match device pixels one to one, copied exactly by
            // the nearest filter.
            cairo_set_matrix(t, &d2t);
            cairo_rectangle(t, x, y, rw, rh);
            cairo_clip(t);
            cairo_set_source_surface(t, kept, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(t), CAIRO_FILTER_NEAREST);
            // Alpha is applied when compositing and is not part of the key, so one rendition
            // serves any alpha.
            cairo_paint_with_alpha(t, a);
        },
        bounds);
    return true;
}

GraphicsContext::GraphicsContext(Canvas& canvas) : m(std::make_unique<Impl>()) {
    // The shared pointer keeps the pixels alive even if the Canvas object moves.
    m->target = canvas.imageData();
    m->sizePoints = canvas.sizePoints();
    m->context.reset(cairo_create(m->target->surface()));
    m->cr = m->context.get();
    m->scale = canvas.scale();
    // Base matrix from points to device pixels; transform() divides it back out.
    cairo_scale(m->cr, m->scale, m->scale);
}

GraphicsContext::~GraphicsContext() {
    // The Pango context goes before the Cairo context, then the surface is flushed so its pixels
    // can be read directly.
    m->pango.reset();
    m->context.reset();
    cairo_surface_flush(m->target->surface());
}

double GraphicsContext::deviceScale() const {
    return m->scale;
}
Size GraphicsContext::sizePoints() const {
    return m->sizePoints;
}

// ---- state ----

void GraphicsContext::save() {
    cairo_save(m->cr);
    // A copy of DrawState is pushed alongside Cairo's state.
    m->stack.push_back({m->st, false});
}

void GraphicsContext::restore() {
    // Does nothing on an empty stack or at a layer boundary; layers close only through
    // endTransparencyLayer.
    if (m->stack.empty() || m->stack.back().isLayer) return;
    cairo_restore(m->cr);
    m->st = std::move(m->stack.back().state);
    m->stack.pop_back();
}

void GraphicsContext::concat(const AffineTransform& t) {
    if (m->st.singular) return;
    double det = t.a * t.d - t.b * t.c;
    // A non-finite transform is ignored entirely.
    if (!std::isfinite(det) || !std::isfinite(t.tx) || !std::isfinite(t.ty)) return;
    // A near-singular transform is not passed to Cairo; the state is marked singular, and since
    // that flag is part of DrawState, restore() clears it. scale(0, 1) gives det 0.
    if (det == 0 || std::abs(det) < 1e-12) {
        m->st.singular = true;
        return;
    }
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m->cr, &cm);
}

void GraphicsContext::translate(double dx, double dy) {
    concat(AffineTransform::translation(dx, dy));
}
void GraphicsContext::scale(double sx, double sy) {
    concat(AffineTransform::scale(sx, sy));
}
void GraphicsContext::rotate(double radians) {
    if (std::isfinite(radians)) concat(AffineTransform::rotation(radians));
}

AffineTransform GraphicsContext::transform() const {
    cairo_matrix_t c = m->ctm();
    double s = m->scale;
    // Returns the user-to-point transform without the device scale: at scale 2 after translate(5,
    // 0), c.x0 is 10 and tx is 5.
    return {c.xx / s, c.yx / s, c.xy / s, c.yy / s, c.x0 / s, c.y0 / s};
}

void GraphicsContext::setAlpha(double alpha) {
    // Non-finite alpha is ignored; otherwise it is clamped to [0, 1].
    if (std::isfinite(alpha)) m->st.alpha = std::clamp(alpha, 0.0, 1.0);
}
double GraphicsContext::alpha() const {
    return m->st.alpha;
}

void GraphicsContext::setImageFilter(ImageFilter filter) {
    m->st.imageFilter = filter;
}
ImageFilter GraphicsContext::imageFilter() const {
    return m->st.imageFilter;
}

void GraphicsContext::setShadow(Size offset, double blur, const Color& color) {
    if (!std::isfinite(offset.width) || !std::isfinite(offset.height) || !std::isfinite(blur)) return;
    // Negative blur becomes 0; the colour is kept as given.
    m->st.shadow = {offset, std::max(0.0, blur), color};
    m->st.hasShadow = true;
}
void GraphicsContext::clearShadow() {
    m->st.hasShadow = false;
}
Shadow GraphicsContext::shadow() const {
    // With no shadow set, it reports zero offset, zero blur and a clear colour.
    return m->st.hasShadow ? m->st.shadow : Shadow{{}, 0, Color::clear()};
}

// ---- path ----

void GraphicsContext::beginPath() {
    cairo_new_path(m->cr);
}
void GraphicsContext::moveTo(Point p) {
    // A non-finite point is dropped without error; later segments join the previous point.
    if (finite(p)) cairo_move_to(m->cr, p.x, p.y);
}
void GraphicsContext::lineTo(Point p) {
    if (finite(p)) cairo_line_to(m->cr, p.x, p.y);
}
void GraphicsContext::curveTo(Point c1, Point c2, Point end) {
    if (finite(c1) && finite(c2) && finite(end)) cairo_curve_to(m->cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}
void GraphicsContext::quadCurveTo(Point control, Point end) {
    if (!finite(control) || !finite(end)) return;
    // With no current point, the control point becomes the start.
    if (!cairo_has_current_point(m->cr)) cairo_move_to(m->cr, control.x, control.y);
    double x0, y0;
    cairo_get_current_point(m->cr, &x0, &y0);
    // Degree elevation: each cubic control lies two thirds of the way from an end toward the
    // quadratic control. Start (0, 0), control (3, 3) and end (6, 0) give controls (2, 2) and (4,
    // 2).
    cairo_curve_to(m->cr, x0 + 2.0 / 3 * (control.x - x0), y0 + 2.0 / 3 * (control.y - y0),
                   end.x + 2.0 / 3 * (control.x - end.x), end.y + 2.0 / 3 * (control.y - end.y), end.x, end.y);
}

void GraphicsContext::addArc(Point center, double radius, double startAngle, double endAngle, ArcDirection dir) {
    // A zero or negative radius adds nothing.
    if (!finite(center) || !std::isfinite(radius) || !std::isfinite(startAngle) || !std::isfinite(endAngle) ||
        radius <= 0)
        return;
    double sweep = Path::arcSweep(startAngle, endAngle, dir);
    // The sign of the sweep picks Cairo's direction; the end angle is start plus sweep.
    if (sweep >= 0)
        cairo_arc(m->cr, center.x, center.y, radius, startAngle, startAngle + sweep);
    else
        cairo_arc_negative(m->cr, center.x, center.y, radius, startAngle, startAngle + sweep);
}

void GraphicsContext::addRect(const Rect& r) {
    if (finite(r)) cairo_rectangle(m->cr, r.x(), r.y(), r.width(), r.height());
}
void GraphicsContext::addRoundedRect(const Rect& r, double cornerRadius) {
    addPath(Path::roundedRect(r, cornerRadius));
}
void GraphicsContext::addEllipse(const Rect& inRect) {
    addPath(Path::ellipse(inRect));
}

// Elements are appended as they are, without the finiteness checks of the single-segment calls.
void GraphicsContext::addPath(const Path& path) {
    for (const auto& e : path.elements()) {
        const Point* p = e.points;
        switch (e.type) {
            case PathElement::Type::MoveTo:
                cairo_move_to(m->cr, p[0].x, p[0].y);
                break;
            case PathElement::Type::LineTo:
                cairo_line_to(m->cr, p[0].x, p[0].y);
                break;
            case PathElement::Type::CurveTo:
                cairo_curve_to(m->cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case PathElement::Type::Close:
                cairo_close_path(m->cr);
                break;
        }
    }
}

void GraphicsContext::closePath() {
    // Only closes when there is a current point.
    if (cairo_has_current_point(m->cr)) cairo_close_path(m->cr);
}
bool GraphicsContext::hasCurrentPoint() const {
    return cairo_has_current_point(m->cr);
}

// ---- style ----

void GraphicsContext::setFillColor(const Color& c) {
    m->st.fill = c;
}
void GraphicsContext::setStrokeColor(const Color& c) {
    m->st.stroke = c;
}
void GraphicsContext::setLineWidth(double width) {
    // Width 0 is accepted and means a hairline: one device pixel whatever the transform.
    if (std::isfinite(width) && width >= 0) m->st.lineWidth = width;
}
void GraphicsContext::setLineCap(LineCap cap) {
    m->st.cap = cap;
}
void GraphicsContext::setLineJoin(LineJoin join) {
    m->st.join = join;
}
void GraphicsContext::setMiterLimit(double limit) {
    // Miter limits below 1 or non-finite are ignored.
    if (std::isfinite(limit) && limit >= 1) m->st.miterLimit = limit;
}

// Returns false and leaves the dash unchanged when a length is negative or non-finite, all lengths
// are zero, or the phase is non-finite; {0, 0} gives false.
bool GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
    if (lengths.empty()) {
        clearLineDash();
        return true;
    }
    double sum = 0;
    for (double v : lengths) {
        if (!std::isfinite(v) || v < 0) return false;
        sum += v;
    }
    if (!(sum > 0) || !std::isfinite(phase)) return false;
    m->st.dash = lengths;
    m->st.dashPhase = phase;
    return true;
}

void GraphicsContext::clearLineDash() {
    m->st.dash.clear();
    m->st.dashPhase = 0;
}

// ---- painting ----

void GraphicsContext::fill(FillRule rule) {
    m->drawPath(true, false, rule);
}
void GraphicsContext::stroke() {
    m->drawPath(false, true, FillRule::NonZero);
}
void GraphicsContext::fillAndStroke(FillRule rule) {
    m->drawPath(true, true, rule);
}

void GraphicsContext::fillPath(const Path& path, const Color& color, FillRule rule) {
    // The fill colour is swapped only for this call; the caller's current path is replaced and
    // consumed.
    Color old = m->st.fill;
    m->st.fill = color;
    beginPath();
    addPath(path);
    fill(rule);
    m->st.fill = old;
}

void GraphicsContext::strokePath(const Path& path, const Color& color) {
    Color old = m->st.stroke;
    m->st.stroke = color;
    beginPath();
    addPath(path);
    stroke();
    m->st.stroke = old;
}

void GraphicsContext::fillRect(const Rect& r, const Color& color) {
    fillPath(Path::rect(r), color);
}

void GraphicsContext::strokeRect(const Rect& r, const Color& color, double lineWidth) {
    double old = m->st.lineWidth;
    // setLineWidth ignores an invalid width, so the current width is used; the old width is put
    // back either way.
    setLineWidth(lineWidth);
    strokePath(Path::rect(r), color);
    m->st.lineWidth = old;
}

// Makes pixels transparent directly, bypassing paint: no alpha, shadow or bounds test, though
// Cairo's clip still applies.
void GraphicsContext::clearRect(const Rect& r) {
    if (m->st.singular || !finite(r)) return;
    cairo_save(m->cr);
    // The caller's current path is discarded too, since cairo_save does not keep paths.
    cairo_new_path(m->cr);
    cairo_rectangle(m->cr, r.x(), r.y(), r.width(), r.height());
    cairo_set_operator(m->cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(m->cr);
    cairo_restore(m->cr);
}

void GraphicsContext::fillAll(const Color& color) {
    m->paint(
        [&](cairo_t* t, const cairo_matrix_t&) {
            m->setSource(t, color);
            cairo_paint(t);
        },
        m->deviceClipExtents());
}

// ---- clipping ----

void GraphicsContext::clip(FillRule rule) {
    // With a singular transform the path is dropped and the clip is unchanged.
    if (m->st.singular) {
        cairo_new_path(m->cr);
        return;
    }
    // Copied before cairo_clip consumes the path, then recorded for shadow replay.
    auto path = copyDevicePath(m->cr);
    cairo_set_fill_rule(m->cr, cairoRule(rule));
    cairo_clip(m->cr);
    m->st.clips.push_back({path, rule});
}

void GraphicsContext::clipToPath(const Path& path, FillRule rule) {
    // The current path is kept around the clip and put back afterwards.
    CairoPath kept(cairo_copy_path(m->cr));
    cairo_new_path(m->cr);
    addPath(path);
    clip(rule);
    cairo_new_path(m->cr);
    cairo_append_path(m->cr, kept.get());
}

void GraphicsContext::clipToRect(const Rect& r) {
    if (finite(r)) clipToPath(Path::rect(r));
}

Rect GraphicsContext::clipBounds() const {
    double x0, y0, x1, y1;
    // In user space under the current matrix, unlike deviceClipExtents.
    cairo_clip_extents(m->cr, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

// ---- gradients ----

namespace {
void addStops(cairo_pattern_t* p, const Gradient& g) {
    size_t n = g.colors.size();
    for (size_t i = 0; i < n; ++i) {
        // Missing locations are spread evenly: three colours give 0, 0.5 and 1, and a lone colour
        // gets 0.
        double loc = i < g.locations.size() ? g.locations[i] : (n > 1 ? double(i) / (n - 1) : 0);
        if (!std::isfinite(loc)) loc = 0;
        const Color& c = g.colors[i];
        cairo_pattern_add_color_stop_rgba(p, std::clamp(loc, 0.0, 1.0), c.r, c.g, c.b, c.a);
    }
}
}  // namespace

void GraphicsContext::drawLinearGradient(const Gradient& g, Point start, Point end, GradientExtend extend) {
    if (g.colors.empty() || !finite(start) || !finite(end)) return;
    CairoPattern p(cairo_pattern_create_linear(start.x, start.y, end.x, end.y));
    addStops(p.get(), g);
    // NONE leaves the area beyond the ends transparent; PAD extends the end colours.
    cairo_pattern_set_extend(p.get(), extend == GradientExtend::Pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    // Paints over the whole clip with the context's alpha.
    m->paintPattern(p.get(), m->st.alpha);
}

void GraphicsContext::drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                                         double endRadius, GradientExtend extend) {
    // Negative or non-finite radii draw nothing.
    if (g.colors.empty() || !finite(startCenter) || !finite(endCenter) || !std::isfinite(startRadius) ||
        !std::isfinite(endRadius) || startRadius < 0 || endRadius < 0)
        return;
    CairoPattern p(
        cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius));
    addStops(p.get(), g);
    cairo_pattern_set_extend(p.get(), extend == GradientExtend::Pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    m->paintPattern(p.get(), m->st.alpha);
}

// ---- images ----

void GraphicsContext::drawImage(const Image& image, const Rect& rect, double alpha) {
    // Non-finite alpha becomes 1; the rendition cache is tried first, then the ordinary drawing.
    alpha = std::isfinite(alpha) ? alpha : 1;
    if (!m->drawKeptRendition(image, rect, alpha)) m->drawSurface(image.data()->surface(), rect, alpha, nullptr);
}

void GraphicsContext::drawImageTinted(const Image& image, const Rect& rect, const Color& color) {
    m->drawSurface(image.data()->surface(), rect, 1, &color);
}

void GraphicsContext::drawCanvas(const Canvas& canvas, const Rect& rect, double alpha) {
    // The same pixel data as this context's target is not drawn.
    if (canvas.imageData() == m->target) return;  // a canvas cannot be drawn into itself
    // Pending drawing on the source canvas is flushed before its pixels are read.
    cairo_surface_flush(canvas.imageData()->surface());
    m->drawSurface(canvas.imageData()->surface(), rect, std::isfinite(alpha) ? alpha : 1, nullptr);
}

// ---- transparency layers ----

void GraphicsContext::beginTransparencyLayer() {
    // The layer marker keeps the state to restore when the layer ends.
    m->stack.push_back({m->st, true});
    cairo_push_group(m->cr);
    // Inside the layer, drawing is at full alpha with no shadow; the restored alpha and shadow
    // apply once when the layer composites.
    m->st.alpha = 1;
    m->st.hasShadow = false;
}

void GraphicsContext::endTransparencyLayer() {
    // Close saves left open inside the layer, then the layer itself.
    while (!m->stack.empty() && !m->stack.back().isLayer) {
        cairo_restore(m->cr);
        m->stack.pop_back();
    }
    if (m->stack.empty()) return;
    CairoPattern groupPattern(cairo_pop_group(m->cr));
    cairo_pattern_t* group = groupPattern.get();
    // Restores the state from before the layer, including its alpha and shadow.
    m->st = std::move(m->stack.back().state);
    m->stack.pop_back();
    // Re-express the group's matrix from device pixels, so it can be painted under any target matrix.
    cairo_matrix_t pm, inv = m->ctm();
    cairo_pattern_get_matrix(group, &pm);
    if (cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_t devToPattern = multiply(inv, pm);
        cairo_pattern_set_matrix(group, &devToPattern);
        double a = m->st.alpha;
        // Painting through paint gives the whole layer one shadow and the clip test.
        m->paint(
            [&](cairo_t* t, const cairo_matrix_t& d2t) {
                cairo_set_matrix(t, &d2t);
                cairo_set_source(t, group);
                cairo_paint_with_alpha(t, a);
            },
            m->deviceClipExtents());
    }
}

// ---- text ----

Size GraphicsContext::drawText(const std::string& str, const Rect& rect, const Font& font, const Color& color,
                               TextAlignment alignment, LineBreak lineBreak, int maxLines) {
    // Other TextStyle fields keep their defaults.
    TextStyle style;
    style.font = font;
    style.color = color;
    style.alignment = alignment;
    style.lineBreak = lineBreak;
    style.maxLines = maxLines;
    return drawText(str, rect, style);
}

Size GraphicsContext::drawText(const std::string& str, const Rect& rect, const TextStyle& style) {
    // Empty text draws nothing and measures zero.
    if (m->st.singular || !finite(rect) || str.empty()) return {};
    if (!m->pango) {
        m->pango.reset(pango_cairo_create_context(m->cr));
        text::configureContext(m->pango.get());
    }
    // The context follows the current matrix so Pango measures fonts for it.
    pango_cairo_update_context(m->cr, m->pango.get());
    text::Layout L;
    text::build(L, m->pango.get(), str, style.font, rect.width(), rect.height(), style.alignment, style.lineBreak,
                style.maxLines);
    PangoLayout* layout = L.layout;

    double x = rect.x(), y = rect.y();
    // Vertical alignment needs a positive height: height 100 with visible height 40, centred,
    // moves y down by 30.
    if (rect.height() > 0) {
        if (style.verticalAlignment == VerticalAlignment::Center) y += (rect.height() - L.visibleHeight) / 2;
        if (style.verticalAlignment == VerticalAlignment::Bottom) y += rect.height() - L.visibleHeight;
    }
    // A negative layout width means Pango does not wrap, so the horizontal position is set here.
    if (pango_layout_get_width(layout) < 0 && rect.width() > 0) {
        // Unwrapped text positions itself inside the rectangle.
        if (style.alignment == TextAlignment::Center) x += (rect.width() - L.width) / 2;
        if (style.alignment == TextAlignment::Right) x += rect.width() - L.width;
    }
    // When lines are hidden, a band of the visible height clips the rest.
    bool clipLines = L.visibleLines < pango_layout_get_line_count(layout);
    bool clipRect = style.lineBreak == LineBreak::Clip && rect.width() > 0;

    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    // The union of ink and logical extents, converted from Pango units to points.
    double ix0 = std::min(ink.x, logical.x) / double(PANGO_SCALE);
    double iy0 = std::min(ink.y, logical.y) / double(PANGO_SCALE);
    double ix1 = std::max(ink.x + ink.width, logical.x + logical.width) / double(PANGO_SCALE);
    double iy1 = std::max(ink.y + ink.height, logical.y + logical.height) / double(PANGO_SCALE);
    Rect bounds = deviceBoundsOf(m->cr, x + ix0, y + iy0, x + ix1, y + iy1).insetBy(-2, -2);

    cairo_matrix_t user = m->ctm();
    double alpha = m->st.alpha;
    Color color = style.color;
    m->paint(
        [&](cairo_t* t, const cairo_matrix_t& d2t) {
            cairo_matrix_t mtx = multiply(user, d2t);
            cairo_set_matrix(t, &mtx);
            if (clipLines) {
                // The band reaches 1e4 points past each side, so it cuts only vertically; the
                // clipRect band below cuts only horizontally.
                cairo_rectangle(t, x + ix0 - 1e4, y, 2e4 + (ix1 - ix0), L.visibleHeight);
                cairo_clip(t);
            }
            if (clipRect) {
                cairo_rectangle(t, rect.x(), rect.y() - 1e4, rect.width(), 2e4);
                cairo_clip(t);
            }
            // With alpha below 1, the text goes into a group painted once with that alpha.
            if (alpha < 1) cairo_push_group(t);
            cairo_set_source_rgba(t, color.r, color.g, color.b, color.a);
            cairo_move_to(t, x, y);
            // The layout is updated for the target's matrix (shadow mask or canvas) before
            // drawing.
            pango_cairo_update_layout(t, layout);
            pango_cairo_show_layout(t, layout);
            if (alpha < 1) {
                cairo_pop_group_to_source(t);
                cairo_paint_with_alpha(t, alpha);
            }
        },
        bounds);
    // The width and visible height of the laid-out text.
    return {L.width, L.visibleHeight};
}

Size GraphicsContext::drawAttributedText(const AttributedText& text, const Rect& rect, const TextStyle& defaults) {
    if (m->st.singular || !finite(rect) || text.empty()) return {};
    if (!m->pango) {
        m->pango.reset(pango_cairo_create_context(m->cr));
        text::configureContext(m->pango.get());
    }
    pango_cairo_update_context(m->cr, m->pango.get());
    text::Paragraphs P;
    text::buildAttributed(P, m->pango.get(), text, defaults, rect.width(), rect.height(), defaults.maxLines);
    double x = rect.x(), y = rect.y();
    if (rect.height() > 0) {
        if (defaults.verticalAlignment == VerticalAlignment::Center) y += (rect.height() - P.height) / 2;
        if (defaults.verticalAlignment == VerticalAlignment::Bottom) y += rect.height() - P.height;
    }
    // The wider of the rect and the text bounds the drawing.
    double w = std::max(rect.width(), P.width);
    // Padded by 4 points and by the default font's point size on each side.
    Rect bounds = deviceBoundsOf(m->cr, x - 4, y - 4, x + w + 4, y + P.height + 4)
                      .insetBy(-defaults.font.pointSize(), -defaults.font.pointSize());
    cairo_matrix_t user = m->ctm();
    double alpha = m->st.alpha;
    Color color = defaults.color;
    m->paint(
        [&](cairo_t* t, const cairo_matrix_t& d2t) {
            cairo_matrix_t mtx = multiply(user, d2t);
            cairo_set_matrix(t, &mtx);
            if (alpha < 1) cairo_push_group(t);
            for (const auto& item : P.items) {
                // Each paragraph's clip is undone by its own save/restore, so it does not carry
                // over.
                cairo_save(t);
                if (item.clipped) {
                    cairo_rectangle(t, x - 1e4, y + item.y, 2e4 + w, item.visibleHeight);
                    cairo_clip(t);
                }
                cairo_set_source_rgba(t, color.r, color.g, color.b, color.a);
                cairo_move_to(t, x + item.x, y + item.y);
                pango_cairo_update_layout(t, item.layout);
                pango_cairo_show_layout(t, item.layout);
                cairo_restore(t);
            }
            if (alpha < 1) {
                cairo_pop_group_to_source(t);
                cairo_paint_with_alpha(t, alpha);
            }
        },
        bounds);
    return {P.width, P.height};
}

}  // namespace kit
