#include "kit/ui/widgets/Slider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

using namespace widget_support;

Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setMinimumValue(double v) {
    m_min = v;
    if (m_max < m_min) m_max = m_min;
    setValue(m_value);
}

void Slider::setMaximumValue(double v) {
    m_max = v;
    if (m_min > m_max) m_min = m_max;
    setValue(m_value);
}

void Slider::setValue(double v, bool) {
    if (!std::isfinite(v)) return;
    m_value = std::clamp(v, m_min, m_max);
    setNeedsDisplay();
}

Rect Slider::thumbRect() const {
    Rect b = bounds();
    double span = std::max(0.0, b.width() - kThumbSize);
    double f = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    return {b.minX() + span * f, b.midY() - kThumbSize / 2, kThumbSize, kThumbSize};
}

double Slider::valueForX(double thumbCenterX) const {
    Rect b = bounds();
    double span = b.width() - kThumbSize;
    if (span <= 0) return m_min;
    double f = std::clamp((thumbCenterX - b.minX() - kThumbSize / 2) / span, 0.0, 1.0);
    return m_min + f * (m_max - m_min);
}

bool Slider::beginTracking(const Touch& t) {
    Point p = t.locationIn(this);
    Rect thumb = thumbRect();
    if (!thumb.insetBy(-10, -10).contains(p)) return false;
    m_grabOffset = p.x - thumb.midX();
    m_changedWhileTracking = false;
    return true;
}

bool Slider::continueTracking(const Touch& t) {
    double v = valueForX(t.locationIn(this).x - m_grabOffset);
    if (v != m_value) {
        setValue(v);
        m_changedWhileTracking = true;
        if (continuous) sendActions(ControlEvent::ValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch& t) {
    continueTracking(t);
    if (!continuous && m_changedWhileTracking) sendActions(ControlEvent::ValueChanged);
}

void Slider::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    Rect thumb = thumbRect();
    double trackY = b.midY() - 2;
    ctx.save();
    if (!isEnabled()) ctx.setAlpha(0.5);
    Rect track{b.minX() + 2, trackY, b.width() - 4, 4};
    ctx.fillPath(Path::roundedRect(track, 2), maximumTrackTintColor);
    ctx.fillPath(Path::roundedRect({track.minX(), trackY, thumb.midX() - track.minX(), 4}, 2),
                 minimumTrackTintColor.value_or(tintColor()));
    ctx.setShadow({0, 2}, 4, Color::rgb(0, 0, 0, 0.25));
    ctx.fillPath(Path::ellipse(thumb), thumbTintColor);
    ctx.restore();
}

bool Slider::setValueForKey(const std::string& key, const Value& value) {
    auto num = value.toDouble();
    if (key == "value" && num)
        setValue(*num);
    else if (key == "minimumValue" && num)
        setMinimumValue(*num);
    else if (key == "maximumValue" && num)
        setMaximumValue(*num);
    else if (key == "continuous" && value.toBool())
        continuous = *value.toBool();
    else if (key == "minimumTrackTintColor") {
        auto c = colorFromValue(value);
        if (!c) return false;
        minimumTrackTintColor = *c;
    } else if (key == "maximumTrackTintColor")
        return setColor(value, maximumTrackTintColor);
    else if (key == "thumbTintColor")
        return setColor(value, thumbTintColor);
    else
        return Control::setValueForKey(key, value);
    return true;
}

void Slider::describe(Value::Dictionary& out) const {
    out["value"] = m_value;
}

}  // namespace kit
