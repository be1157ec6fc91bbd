/*
 * Declares Control, a View that keeps actions keyed by ControlEvent bit masks, turns touches into
 * those events and reports a ControlState combined from its highlighted, disabled and selected
 * flags.
 */
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

// Control events, as a bit mask.
enum class ControlEvent : unsigned {
    // Each event is a single bit, so events can be tested against a stored mask with a bitwise
    // and.
    TouchDown = 1 << 0,
    TouchDragEnter = 1 << 4,
    TouchDragExit = 1 << 5,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    PrimaryActionTriggered = 1 << 13,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
};
// State flags combine by bit; Normal is zero, so it is what state() returns with no flag set.
enum class ControlState : unsigned { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

// A view that sends actions to targets on events.
class Control : public View {
public:
    using Action = std::function<void(View* sender)>;
    using View::View;
    std::string className() const override { return "Control"; }

    void addAction(ControlEvent event, Action action);
    void removeAllActions() { m_actions.clear(); }
    // Runs matching actions in the order they were added.
    void sendActions(ControlEvent event);
    bool hasActions(ControlEvent event) const;

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    // The touch handlers call this themselves, so an override sees every highlight change a touch
    // causes.
    virtual void setHighlighted(bool highlighted);
    ControlState state() const;

    void touchesBegan(const std::vector<Touch>& touches, const Event& e) override;
    void touchesMoved(const std::vector<Touch>& touches, const Event& e) override;
    void touchesEnded(const std::vector<Touch>& touches, const Event& e) override;
    void touchesCancelled(const std::vector<Touch>& touches, const Event& e) override;
    View* hitTest(Point p) override;
    KIT_DECLARE_PROPERTIES()

protected:
    // Tracking a touch inside the control; subclasses override for drags.
    virtual bool beginTracking(const Touch&) { return true; }
    // Returning false stops further calls to this hook and skips endTracking for the current
    // touch.
    virtual bool continueTracking(const Touch&) { return true; }
    // Called on touch end only while still tracking, before the up events are sent.
    virtual void endTracking(const Touch&) {}

private:
    // Pairs of event mask and callback, in the order added.
    std::vector<std::pair<unsigned, Action>> m_actions;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    // Whether the current touch is still being tracked by the hooks; cleared on end and cancel.
    bool m_tracking = false;
};

}  // namespace kit
