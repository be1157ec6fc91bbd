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
    setBackgroundColor(Color::clear());
}

void RingProgressView::setProgress(double progress) {
    m_progress = progress;
    setNeedsDisplay();
}

void RingProgressView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double radius = std::min(b.width(), b.height()) / 2 - ringWidth / 2;
    if (radius <= 0) return;
    Point c = b.center();
    ctx.save();
    ctx.setLineWidth(ringWidth);
    ctx.setLineCap(LineCap::Round);
    ctx.beginPath();
    ctx.addEllipse({c.x - radius, c.y - radius, 2 * radius, 2 * radius});
    ctx.setStrokeColor(trackColor);
    ctx.stroke();
    double p = std::isfinite(m_progress) ? std::max(0.0, m_progress) : 0;
    auto lap = [&](double fraction, const Color& color) {
        if (fraction <= 0) return;
        double start = -kPi / 2;
        ctx.beginPath();
        if (fraction >= 1)
            ctx.addEllipse({c.x - radius, c.y - radius, 2 * radius, 2 * radius});
        else
            ctx.addArc(c, radius, start, start + fraction * 2 * kPi, ArcDirection::Clockwise);
        ctx.setStrokeColor(color);
        ctx.stroke();
    };
    lap(std::min(p, 1.0), ringColor);
    if (p > 1) lap(std::min(p - 1, 1.0), Color::lerp(ringColor, Color::whiteColor(), 0.5));
    ctx.restore();
}

bool RingProgressView::setValueForKey(const std::string& key, const Value& value) {
    if (key == "progress") {
        auto v = value.toDouble();
        if (!v) return false;
        setProgress(*v);
        return true;
    }
    if (key == "ringWidth") {
        auto v = value.toDouble();
        if (!v) return false;
        ringWidth = *v;
        setNeedsDisplay();
        return true;
    }
    if (key == "ringColor" || key == "trackColor") {
        auto c = colorFromValue(value);
        if (!c) return false;
        (key == "ringColor" ? ringColor : trackColor) = *c;
        setNeedsDisplay();
        return true;
    }
    return View::setValueForKey(key, value);
}

void RingProgressView::describe(Value::Dictionary& out) const {
    out["progress"] = Value(m_progress);
}

}  // namespace kit
