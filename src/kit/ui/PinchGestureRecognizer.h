#pragma once
#include "kit/ui/Gesture.h"

namespace kit {

// Two-finger pinch about a point. A desktop has no second finger: the window feeds it from a
// trackpad pinch (or a tour's `pinch`) and from the mouse wheel, each wheel click a pinch of
// kWheelClickScale (positive clicks zoom in).
class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kWheelClickScale = 1.4142135623730951;  // half a zoom level
    double scale() const { return m_scale; }
    // Fed by the window, in window coordinates.
    void pinch(TouchPhase phase, Point center, double scale);
    // One wheel movement: a whole pinch (began, changed, ended) about the pointer.
    void scrollWheel(Point at, double clicks);

private:
    double m_scale = 1;
};

}  // namespace kit
