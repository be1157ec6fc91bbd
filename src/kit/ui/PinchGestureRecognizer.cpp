/*
 * Turns window-fed pinch phases into gesture states, keeping the latest centre and scale; a wheel
 * movement is replayed as a complete began-changed-ended pinch whose scale is the per-click factor
 * raised to the click count.
 */
#include "kit/ui/PinchGestureRecognizer.h"

#include <cmath>

namespace kit {

void PinchGestureRecognizer::pinch(TouchPhase phase, Point center, double scale) {
    m_location = center;
    switch (phase) {
        case TouchPhase::Began:
            m_scale = 1;
            setState(GestureState::Began);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            // Moves that arrive before a Began, or after the gesture ended, are dropped, so a
            // gesture never changes without having begun.
            if (m_state != GestureState::Began && m_state != GestureState::Changed) return;
            m_scale = scale;
            setState(GestureState::Changed);
            break;
        case TouchPhase::Ended:
            if (m_state != GestureState::Began && m_state != GestureState::Changed) return;
            m_scale = scale;
            setState(GestureState::Ended);
            reset();
            break;
        case TouchPhase::Cancelled:
            if (m_state == GestureState::Began || m_state == GestureState::Changed) setState(GestureState::Cancelled);
            reset();
            break;
    }
}

void PinchGestureRecognizer::scrollWheel(Point at, double clicks) {
    if (clicks == 0) return;
    // Three clicks give kWheelClickScale cubed; negative clicks give the reciprocal power, zooming
    // out.
    double s = std::pow(kWheelClickScale, clicks);
    pinch(TouchPhase::Began, at, 1);
    pinch(TouchPhase::Moved, at, s);
    pinch(TouchPhase::Ended, at, s);
}

}  // namespace kit
