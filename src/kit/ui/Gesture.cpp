/*
 * Recognises taps and pans from window-coordinate touches, reading only the first touch of each
 * batch. Subclasses write m_state directly for silent transitions. They call setState() when
 * targets must hear of the change. setState() runs the actions for Began, Changed, Ended and
 * Cancelled, and runs none for Possible or Failed.
 */
#include "kit/ui/Gesture.h"

#include <cmath>

namespace kit {

Point GestureRecognizer::locationIn(const View* v) const {
    return v ? v->convertFromWindow(m_location) : m_location;
}

void GestureRecognizer::setState(GestureState s) {
    m_state = s;
    if (s == GestureState::Failed || s == GestureState::Possible) return;
    // A copy, so an action that adds targets cannot disturb the loop over m_actions.
    auto actions = m_actions;
    for (auto& a : actions) a(*this);
}

void GestureRecognizer::touchesCancelled(const std::vector<Touch>&) {
    // An active gesture reports Cancelled to its targets; one that never began fails without
    // running actions.
    if (m_state == GestureState::Began || m_state == GestureState::Changed)
        setState(GestureState::Cancelled);
    else
        m_state = GestureState::Failed;
}

void TapGestureRecognizer::touchesBegan(const std::vector<Touch>& t) {
    m_state = GestureState::Possible;
    if (t.empty()) return;
    m_start = m_location = t[0].windowLocation;
}

void TapGestureRecognizer::touchesMoved(const std::vector<Touch>& t) {
    if (t.empty()) return;
    Point p = t[0].windowLocation;
    // Moving more than 10 points from the start fails the tap. touchesEnded then ignores it until
    // the next touchesBegan resets the state to Possible.
    if (std::hypot(p.x - m_start.x, p.y - m_start.y) > 10) m_state = GestureState::Failed;
}

void TapGestureRecognizer::touchesEnded(const std::vector<Touch>& t) {
    if (state() == GestureState::Failed || t.empty()) return;
    m_location = t[0].windowLocation;
    // If tapCount is below numberOfTapsRequired, the state stays Possible and nothing fires.
    if (t[0].tapCount >= numberOfTapsRequired) setState(GestureState::Ended);
}

void PanGestureRecognizer::touchesBegan(const std::vector<Touch>& t) {
    reset();
    if (t.empty()) return;
    m_start = m_last = m_location = t[0].windowLocation;
    m_lastTime = t[0].timestamp;
    m_velocity = {};
}

void PanGestureRecognizer::touchesMoved(const std::vector<Touch>& t) {
    if (t.empty()) return;
    Point p = t[0].windowLocation;
    double dt = t[0].timestamp - m_lastTime;
    // Velocity comes from the last move only. A repeated timestamp (dt of 0 or less) keeps the
    // previous velocity instead of dividing by zero.
    if (dt > 0) m_velocity = {(p.x - m_last.x) / dt, (p.y - m_last.y) / dt};
    m_last = m_location = p;
    m_lastTime = t[0].timestamp;
    if (state() == GestureState::Possible) {
        // Under 5 points from the start the pan stays Possible. The first move past that fires
        // Began, and every later move fires Changed.
        if (std::hypot(p.x - m_start.x, p.y - m_start.y) < 5) return;
        setState(GestureState::Began);
    } else {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const std::vector<Touch>& t) {
    if (!t.empty()) m_location = t[0].windowLocation;
    // A pan that never began ends as Failed, so its targets are not called.
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else
        setState(GestureState::Failed);
}

Point PanGestureRecognizer::translationIn(const View*) const {
    return {m_last.x - m_start.x, m_last.y - m_start.y};
}

void PanGestureRecognizer::setTranslation(Point t, const View*) {
    // Moves the start so translationIn() returns t at once. With m_last (100,50) and t (0,0),
    // m_start becomes (100,50). The view argument is ignored here, as in translationIn().
    m_start = {m_last.x - t.x, m_last.y - t.y};
}

}  // namespace kit
