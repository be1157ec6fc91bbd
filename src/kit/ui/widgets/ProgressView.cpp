#include "kit/ui/widgets/ProgressView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

using namespace widget_support;

ProgressView::ProgressView(const Rect& frame) : View(frame) {}

void ProgressView::setProgress(double p, bool) {
    if (!std::isfinite(p)) return;
    m_progress = std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double r = b.height() / 2;
    ctx.fillPath(Path::roundedRect(b, r), trackTintColor);
    if (m_progress > 0)
        ctx.fillPath(Path::roundedRect({b.minX(), b.minY(), b.width() * m_progress, b.height()}, r),
                     progressTintColor.value_or(tintColor()));
}

bool ProgressView::setValueForKey(const std::string& key, const Value& value) {
    if (key == "progress") {
        auto n = value.toDouble();
        if (!n) return false;
        setProgress(*n);
        return true;
    }
    if (key == "progressTintColor") {
        auto c = colorFromValue(value);
        if (!c) return false;
        progressTintColor = *c;
        return true;
    }
    if (key == "trackTintColor") return setColor(value, trackTintColor);
    return View::setValueForKey(key, value);
}

void ProgressView::describe(Value::Dictionary& out) const {
    out["progress"] = m_progress;
}

}  // namespace kit
