/*
 * Paints a vertical two-colour gradient over a clear background and redraws whenever a colour
 * setter runs. The property table lets interface files set both colours through those setters.
 */
#include "ui/GradientOverlayView.h"

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(GradientOverlayView);

GradientOverlayView::GradientOverlayView(const kit::Rect& frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clear());
}

void GradientOverlayView::drawRect(kit::GraphicsContext& ctx, const kit::Rect&) {
    // The whole bounds, whatever part is asked for.
    kit::Gradient g{{m_startColor, m_endColor}, {0, 1}};
    ctx.save();
    // The clip, held between save and restore, keeps the gradient inside the bounds and does not
    // leak into later drawing on the same context.
    ctx.clipToRect(bounds());
    // The gradient runs from y = 0 to the bounds' height, so location 0 is the top edge and 1 the
    // bottom.
    ctx.drawLinearGradient(g, {0, 0}, {0, bounds().height()}, kit::GradientExtend::None);
    ctx.restore();
}

void GradientOverlayView::setStartColor(const kit::Color& c) {
    m_startColor = c;
    setNeedsDisplay();
}

void GradientOverlayView::setEndColor(const kit::Color& c) {
    m_endColor = c;
    setNeedsDisplay();
}

const kit::PropertyTable& GradientOverlayView::propertyTable() {
    using T = kit::PropertyTable;
    static const T table = T::extending<GradientOverlayView>(kit::View::propertyTable())
                               .add("startColor", kit::decode::color, &GradientOverlayView::startColor,
                                    &GradientOverlayView::setStartColor, T::NotDumped)
                               .add("endColor", kit::decode::color, &GradientOverlayView::endColor,
                                    &GradientOverlayView::setEndColor, T::NotDumped);
    return table;
}
