#include "ui/GradientOverlayView.h"

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(GradientOverlayView);

GradientOverlayView::GradientOverlayView(const kit::Rect& frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clear());
}

void GradientOverlayView::drawRect(kit::GraphicsContext& ctx, const kit::Rect&) {
    // The whole bounds, whatever part is asked for.
    kit::Gradient g{{startColor, endColor}, {0, 1}};
    ctx.save();
    ctx.clipToRect(bounds());
    ctx.drawLinearGradient(g, {0, 0}, {0, bounds().height()}, kit::GradientExtend::None);
    ctx.restore();
}

bool GradientOverlayView::setValueForKey(const std::string& key, const kit::Value& value) {
    if (key == "startColor" || key == "endColor") {
        auto c = kit::colorFromValue(value);
        if (!c) return false;
        (key == "startColor" ? startColor : endColor) = *c;
        return true;
    }
    return kit::View::setValueForKey(key, value);
}
