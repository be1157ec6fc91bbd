/*
 * Fills the bounds, clipped, with a linear gradient whose unit start and end points are scaled
 * onto the bounds; with no colours nothing is drawn.
 */
#include "kit/ui/GradientLayer.h"

#include "kit/gfx/GraphicsContext.h"

namespace kit {

void GradientLayer::drawInContext(GraphicsContext& ctx) {
    if (m_colors.empty()) return;
    Rect b = bounds();
    ctx.save();
    ctx.clipToRect(b);
    Gradient g{m_colors, m_locations};
    ctx.drawLinearGradient(g, {b.x() + m_startPoint.x * b.width(), b.y() + m_startPoint.y * b.height()},
                           {b.x() + m_endPoint.x * b.width(), b.y() + m_endPoint.y * b.height()});
    ctx.restore();
}

}  // namespace kit
