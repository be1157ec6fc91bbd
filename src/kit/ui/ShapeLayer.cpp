#include "kit/ui/ShapeLayer.h"

#include "kit/gfx/GraphicsContext.h"

namespace kit {

void ShapeLayer::drawInContext(GraphicsContext& ctx) {
    if (path.isEmpty()) return;
    ctx.save();
    if (!fillColor.isClear()) ctx.fillPath(path, fillColor);
    if (!strokeColor.isClear() && strokeEnd > strokeStart) {
        ctx.setLineWidth(lineWidth);
        ctx.setLineCap(lineCap);
        ctx.setLineJoin(lineJoin);
        if (!lineDashPattern.empty()) ctx.setLineDash(0, lineDashPattern);
        ctx.strokePath(path, strokeColor);
    }
    ctx.restore();
}

}  // namespace kit
