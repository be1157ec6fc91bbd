/*
 * Keeps a value clamped into m_min to m_max and maps it linearly onto the horizontal travel of a
 * 28-point thumb across the bounds. Tracking starts only near the thumb and records where on the
 * thumb the touch landed. Each later touch x goes back through valueForX to give a value. Whether
 * value-changed is sent on every move or once at the end depends on continuous and on
 * m_changedWhileTracking.
 */
#include "kit/ui/widgets/Slider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/gfx/GraphicsContext.h"

namespace kit {

Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setMinimumValue(double v) {
    m_min = v;
    // Raising the minimum above the maximum pulls the maximum up with it, so the range never
    // inverts. setValue then clamps the current value into the new range.
    if (m_max < m_min) m_max = m_min;
    setValue(m_value);
}

void Slider::setMaximumValue(double v) {
    m_max = v;
    if (m_min > m_max) m_min = m_max;
    setValue(m_value);
}

void Slider::setValue(double v, bool) {
    // NaN and infinities are ignored and leave the value as it was.
    if (!std::isfinite(v)) return;
    m_value = std::clamp(v, m_min, m_max);
    setNeedsDisplay();
}

Rect Slider::thumbRect() const {
    Rect b = bounds();
    double span = std::max(0.0, b.width() - kThumbSize);
    // f is the value's fraction of the range, and a zero-width range puts the thumb at the left
    // end. With bounds 200 wide, range 0 to 1 and value 0.5, the travel is 172 and the thumb's
    // left edge is at 86.
    double f = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    return {b.minX() + span * f, b.midY() - kThumbSize / 2, kThumbSize, kThumbSize};
}

double Slider::valueForX(double thumbCenterX) const {
    Rect b = bounds();
    double span = b.width() - kThumbSize;
    if (span <= 0) return m_min;
    // The argument is the thumb's centre, so half a thumb is subtracted before dividing by the
    // travel; positions past either end clamp to the range's ends.
    double f = std::clamp((thumbCenterX - b.minX() - kThumbSize / 2) / span, 0.0, 1.0);
    return m_min + f * (m_max - m_min);
}

bool Slider::beginTracking(const Touch& t) {
    Point p = t.locationIn(this);
    Rect thumb = thumbRect();
    // A touch counts if it lands within 10 points around the thumb; anywhere else, tracking is
    // refused and the value stays.
    if (!thumb.insetBy(-10, -10).contains(p)) return false;
    // The offset from the thumb's centre is subtracted on every move, so the thumb does not jump
    // to centre itself under the finger.
    m_grabOffset = p.x - thumb.midX();
    m_changedWhileTracking = false;
    return true;
}

bool Slider::continueTracking(const Touch& t) {
    double v = valueForX(t.locationIn(this).x - m_grabOffset);
    // Only a real change redraws and notifies, so holding still sends nothing.
    if (v != m_value) {
        setValue(v);
        m_changedWhileTracking = true;
        if (continuous) sendActions(ControlEvent::ValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch& t) {
    // The final touch position is applied first, so a non-continuous slider reports once, with its
    // final value already set.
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
    ctx.fillPath(Path::roundedRect(track, 2), m_maximumTrackTintColor);
    // The filled part of the track runs from the track's left end to the thumb's centre. It uses
    // the minimum-track colour, or the view's tint when none is set.
    ctx.fillPath(Path::roundedRect({track.minX(), trackY, thumb.midX() - track.minX(), 4}, 2),
                 m_minimumTrackTintColor.value_or(tintColor()));
    ctx.setShadow({0, 2}, 4, Color::rgb(0, 0, 0, 0.25));
    ctx.fillPath(Path::ellipse(thumb), m_thumbTintColor);
    ctx.restore();
}

const PropertyTable& Slider::propertyTable() {
    using T = PropertyTable;
    static const PropertyTable table =
        T::extending<Slider>(Control::propertyTable())
            .add("value", decode::number, &Slider::value, [](Slider& s, double v) { s.setValue(v); })
            .add("minimumValue", decode::number, &Slider::minimumValue, &Slider::setMinimumValue, T::NotDumped)
            .add("maximumValue", decode::number, &Slider::maximumValue, &Slider::setMaximumValue, T::NotDumped)
            .add(
                "continuous", decode::boolean, &Slider::continuous, [](Slider& s, bool on) { s.continuous = on; },
                T::NotDumped)
            .setOnly("minimumTrackTintColor", decode::color, [](Slider& s, Color c) { s.setMinimumTrackTintColor(c); })
            .add("maximumTrackTintColor", decode::color, &Slider::maximumTrackTintColor,
                 &Slider::setMaximumTrackTintColor, T::NotDumped)
            .add("thumbTintColor", decode::color, &Slider::thumbTintColor, &Slider::setThumbTintColor, T::NotDumped);
    return table;
}

}  // namespace kit
