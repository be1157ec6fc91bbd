/*
 * Implements Control's action list and its translation of touches into control events. Actions are
 * kept as (event bit mask, callback) pairs, and sendActions runs each stored callback whose mask
 * shares a bit with the event sent. The touch handlers set the highlight, call the subclass
 * tracking hooks, and send TouchDown, drag enter and exit, up inside or outside, and cancel
 * events. A touch counts as inside while it is within 70 points beyond the bounds. A disabled
 * control ignores touches, and hitTest keeps hits on it from going to it or its subviews.
 */
#include "kit/ui/widgets/Control.h"

#include <string>
#include <utility>
#include <vector>

namespace kit {

void Control::addAction(ControlEvent event, Action action) {
    // Nothing is deduplicated: adding the same event twice stores two entries, and both run on
    // each send.
    m_actions.emplace_back(static_cast<unsigned>(event), std::move(action));
}

bool Control::hasActions(ControlEvent event) const {
    // True as soon as any stored mask shares a bit with `event`.
    for (auto& [e, a] : m_actions)
        if (e & static_cast<unsigned>(event)) return true;
    return false;
}

void Control::sendActions(ControlEvent event) {
    // Holds a reference for the whole loop, so an action that drops the control's last other owner
    // cannot destroy it while later actions still run.
    auto keep = shared_from_this();
    // Iterates over a copy, so an action that adds actions or calls removeAllActions does not
    // disturb this loop; such changes apply from the next send.
    auto actions = m_actions;
    for (auto& [e, a] : actions)
        if (e & static_cast<unsigned>(event)) a(this);
}

void Control::setEnabled(bool e) {
    m_enabled = e;
    setNeedsDisplay();
}
void Control::setSelected(bool s) {
    m_selected = s;
    setNeedsDisplay();
}
void Control::setHighlighted(bool h) {
    m_highlighted = h;
    setNeedsDisplay();
}

ControlState Control::state() const {
    unsigned s = 0;
    if (m_highlighted) s |= static_cast<unsigned>(ControlState::Highlighted);
    if (!m_enabled) s |= static_cast<unsigned>(ControlState::Disabled);
    if (m_selected) s |= static_cast<unsigned>(ControlState::Selected);
    return static_cast<ControlState>(s);
}

View* Control::hitTest(Point p) {
    // A visible, disabled control under the point answers null instead of itself or a subview, so
    // the touch reaches neither.
    if (!m_enabled && pointInside(p) && !isHidden()) return nullptr;
    return View::hitTest(p);
}

void Control::touchesBegan(const std::vector<Touch>& t, const Event&) {
    if (!m_enabled || t.empty()) return;
    // The hook's answer decides whether continueTracking and endTracking run for the rest of this
    // touch.
    m_tracking = beginTracking(t[0]);
    setHighlighted(true);
    sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const std::vector<Touch>& t, const Event&) {
    if (!m_enabled || t.empty()) return;
    if (m_tracking) m_tracking = continueTracking(t[0]);
    // A negative inset grows the bounds by 70 on every side: a 100×40 control counts x from -70 to
    // 170 as inside.
    bool inside = bounds().insetBy(-70, -70).contains(t[0].locationIn(this));
    bool wasInside = m_highlighted;
    setHighlighted(inside);
    // Enter and exit are sent only when the inside state flips, not on every move.
    if (wasInside != inside) sendActions(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
}

void Control::touchesEnded(const std::vector<Touch>& t, const Event&) {
    if (!m_enabled || t.empty()) return;
    setHighlighted(false);
    if (m_tracking) endTracking(t[0]);
    m_tracking = false;
    bool inside = bounds().insetBy(-70, -70).contains(t[0].locationIn(this));
    // PrimaryActionTriggered follows TouchUpInside, and only for a touch released inside.
    sendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
    if (inside) sendActions(ControlEvent::PrimaryActionTriggered);
}

// Unlike the other handlers, this runs even when disabled, and it never calls endTracking.
void Control::touchesCancelled(const std::vector<Touch>&, const Event&) {
    setHighlighted(false);
    m_tracking = false;
    sendActions(ControlEvent::TouchCancel);
}

const PropertyTable& Control::propertyTable() {
    // Both flags can be set from an interface file but are left out of dumps.
    static const PropertyTable table =
        PropertyTable::extending<Control>(View::propertyTable())
            .add("enabled", decode::boolean, &Control::isEnabled, &Control::setEnabled, PropertyTable::NotDumped)
            .add("selected", decode::boolean, &Control::isSelected, &Control::setSelected, PropertyTable::NotDumped);
    return table;
}

}  // namespace kit
