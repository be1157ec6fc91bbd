/*
 * Draws the path by filling it, then stroking it with the layer's line settings. The drawing sits
 * between save and restore, so later drawing in the same context sees its state unchanged.
 */
#include "kit/ui/ShapeLayer.h"

#include "kit/gfx/GraphicsContext.h"

namespace kit {

void ShapeLayer::drawInContext(GraphicsContext& ctx) {
    if (m_path.isEmpty()) return;
    ctx.save();
    if (!m_fillColor.isClear()) ctx.fillPath(m_path, m_fillColor);
    if (!m_strokeColor.isClear() && m_strokeEnd > m_strokeStart) {
        ctx.setLineWidth(m_lineWidth);
        ctx.setLineCap(m_lineCap);
        ctx.setLineJoin(m_lineJoin);
        if (!m_lineDashPattern.empty()) ctx.setLineDash(0, m_lineDashPattern);
        ctx.strokePath(m_path, m_strokeColor);
    }
    ctx.restore();
}

}  // namespace kit
