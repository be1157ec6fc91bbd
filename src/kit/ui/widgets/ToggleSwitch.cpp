/*
 * An on/off switch drawn as a capsule track with a round thumb. Tracking records where the touch
 * began; endTracking picks the new value and sends ValueChanged only for changes made by touch.
 */
#include "kit/ui/widgets/ToggleSwitch.h"

#include <cmath>
#include <string>

#include "kit/gfx/GraphicsContext.h"

namespace kit {

ToggleSwitch::ToggleSwitch(const Rect& frame) : Control(frame) {
    // An empty frame gets the switch's 51 by 31 point size at the same origin.
    if (frame.isEmpty()) setFrame({frame.origin, {51, 31}});
}

void ToggleSwitch::setOn(bool on, bool) {
    m_on = on;
    setNeedsDisplay();
}

bool ToggleSwitch::beginTracking(const Touch& t) {
    m_startX = m_lastX = t.locationIn(this).x;
    return true;
}

bool ToggleSwitch::continueTracking(const Touch& t) {
    m_lastX = t.locationIn(this).x;
    return true;
}

void ToggleSwitch::endTracking(const Touch& t) {
    double x = t.locationIn(this).x;
    double dx = x - m_startX;
    // A tap still counts when it ends up to 70 points outside the bounds. A touch from x 10 to 30
    // has dx 20, a drag that turns it on; dx 5 inside flips it.
    bool inside = bounds().insetBy(-70, -70).contains(t.locationIn(this));
    bool newValue = m_on;
    if (std::abs(dx) > 10)
        newValue = dx > 0;  // a drag sets the side it points to
    else if (inside)
        newValue = !m_on;  // a tap flips
    if (newValue != m_on) {
        setOn(newValue, true);
        sendActions(ControlEvent::ValueChanged);
    }
}

void ToggleSwitch::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double h = b.height();
    ctx.save();
    if (!isEnabled()) ctx.setAlpha(0.5);
    ctx.fillPath(Path::roundedRect(b, h / 2), m_on ? m_onTintColor : Color::rgb(0.91, 0.91, 0.92));
    double d = h - 4;
    // For 51 by 31 the thumb is 27 across and sits at x 22 when on, 2 when off.
    double x = m_on ? b.maxX() - 2 - d : b.minX() + 2;
    ctx.setShadow({0, 2}, 4, Color::rgb(0, 0, 0, 0.2));
    ctx.fillPath(Path::ellipse({x, b.minY() + 2, d, d}), m_thumbTintColor);
    ctx.restore();
}

const PropertyTable& ToggleSwitch::propertyTable() {
    using T = PropertyTable;
    static const PropertyTable table =
        T::extending<ToggleSwitch>(Control::propertyTable())
            .add("on", decode::boolean, &ToggleSwitch::isOn, [](ToggleSwitch& s, bool on) { s.setOn(on); })
            .add("onTintColor", decode::color, &ToggleSwitch::onTintColor, &ToggleSwitch::setOnTintColor, T::NotDumped)
            .add("thumbTintColor", decode::color, &ToggleSwitch::thumbTintColor, &ToggleSwitch::setThumbTintColor,
                 T::NotDumped);
    return table;
}

}  // namespace kit
