#include "kit/ui/GradientLayer.h"

#include "kit/gfx/GraphicsContext.h"

namespace kit {

void GradientLayer::drawInContext(GraphicsContext& ctx) {
    if (colors.empty()) return;
    Rect b = bounds();
    ctx.save();
    ctx.clipToRect(b);
    Gradient g{colors, locations};
    ctx.drawLinearGradient(g, {b.x() + startPoint.x * b.width(), b.y() + startPoint.y * b.height()},
                           {b.x() + endPoint.x * b.width(), b.y() + endPoint.y * b.height()});
    ctx.restore();
}

}  // namespace kit
