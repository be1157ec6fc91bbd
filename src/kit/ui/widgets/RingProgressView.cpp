/*
 * Draws a ring progress indicator. A track circle comes first, then up to two clockwise laps that
 * start at the top. The first lap covers progress up to 1 in the ring colour; anything beyond 1,
 * up to one more turn, is drawn over it in a colour halfway to white. Progress is stored
 * unclamped, and drawRect treats negative or non-finite values as zero.
 */
#include "kit/ui/widgets/RingProgressView.h"

#include <algorithm>
#include <cmath>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"

namespace kit {

KIT_REGISTER_VIEW(RingProgressView);

namespace {
constexpr double kPi = 3.141592653589793;
}

RingProgressView::RingProgressView(const Rect& frame) : View(frame) {
    // A clear background leaves the area outside the ring transparent.
    setBackgroundColor(Color::clear());
}

void RingProgressView::setProgress(double progress) {
    // No clamping here; drawRect handles out-of-range values, so the stored value is returned as
    // set.
    m_progress = progress;
    setNeedsDisplay();
}

void RingProgressView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    // The stroke is centred on the path, so half the ring width is taken off to keep it inside the
    // bounds. Example: 100×80 bounds, width 8: radius 40 - 4 = 36.
    double radius = std::min(b.width(), b.height()) / 2 - m_ringWidth / 2;
    // Bounds too small for the ring width draw nothing, not even the track.
    if (radius <= 0) return;
    Point c = b.center();
    // The save/restore pair keeps the line width, cap and colour from leaking into later drawing.
    ctx.save();
    ctx.setLineWidth(m_ringWidth);
    ctx.setLineCap(LineCap::Round);
    ctx.beginPath();
    ctx.addEllipse({c.x - radius, c.y - radius, 2 * radius, 2 * radius});
    ctx.setStrokeColor(m_trackColor);
    ctx.stroke();
    double p = std::isfinite(m_progress) ? std::max(0.0, m_progress) : 0;
    auto lap = [&](double fraction, const Color& color) {
        if (fraction <= 0) return;
        double start = -kPi / 2;
        ctx.beginPath();
        // A fraction of 1 or more is drawn as a whole circle, not an arc.
        if (fraction >= 1)
            ctx.addEllipse({c.x - radius, c.y - radius, 2 * radius, 2 * radius});
        else
            ctx.addArc(c, radius, start, start + fraction * 2 * kPi, ArcDirection::Clockwise);
        ctx.setStrokeColor(color);
        ctx.stroke();
    };
    lap(std::min(p, 1.0), m_ringColor);
    // Example: progress 1.25 draws a full first lap, then a quarter-turn second lap from the top.
    // Progress 3 still draws only two full laps.
    if (p > 1) lap(std::min(p - 1, 1.0), Color::lerp(m_ringColor, Color::whiteColor(), 0.5));
    ctx.restore();
}

const PropertyTable& RingProgressView::propertyTable() {
    using T = PropertyTable;
    static const PropertyTable table =
        T::extending<RingProgressView>(View::propertyTable())
            .add("progress", decode::number, &RingProgressView::progress, &RingProgressView::setProgress)
            .add("ringWidth", decode::number, &RingProgressView::ringWidth, &RingProgressView::setRingWidth,
                 T::NotDumped)
            .add("ringColor", decode::color, &RingProgressView::ringColor, &RingProgressView::setRingColor,
                 T::NotDumped)
            .add("trackColor", decode::color, &RingProgressView::trackColor, &RingProgressView::setTrackColor,
                 T::NotDumped);
    return table;
}

}  // namespace kit
