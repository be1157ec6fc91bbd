/*
 * Draws a horizontal bar: a rounded track over the full bounds, then a rounded fill from the left
 * edge in proportion to the stored progress. The fill uses the set progress colour, or the view's
 * tint colour when none is set. The property table exposes progress, a set-only progress colour
 * and an undumped track colour.
 */
#include "kit/ui/widgets/ProgressView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/gfx/GraphicsContext.h"

namespace kit {

ProgressView::ProgressView(const Rect& frame) : View(frame) {}

void ProgressView::setProgress(double p, bool) {
    // NaN and infinities are ignored and keep the old value. Others are clamped, so 1.7 stores 1
    // and -0.2 stores 0.
    if (!std::isfinite(p)) return;
    m_progress = std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    // Half the height as the corner radius gives both bars fully round ends.
    double r = b.height() / 2;
    ctx.fillPath(Path::roundedRect(b, r), m_trackTintColor);
    // At zero progress only the track is drawn.
    if (m_progress > 0)
        ctx.fillPath(Path::roundedRect({b.minX(), b.minY(), b.width() * m_progress, b.height()}, r),
                     m_progressTintColor.value_or(tintColor()));
}

const PropertyTable& ProgressView::propertyTable() {
    using T = PropertyTable;
    static const PropertyTable table =
        T::extending<ProgressView>(View::propertyTable())
            .add("progress", decode::number, &ProgressView::progress,
                 [](ProgressView& v, double p) { v.setProgress(p); })
            .setOnly("progressTintColor", decode::color, [](ProgressView& v, Color c) { v.setProgressTintColor(c); })
            .add("trackTintColor", decode::color, &ProgressView::trackTintColor, &ProgressView::setTrackTintColor,
                 T::NotDumped);
    return table;
}

}  // namespace kit
