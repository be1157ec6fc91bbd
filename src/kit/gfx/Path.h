#pragma once
#include <vector>

#include "kit/core/Geometry.h"

namespace kit {

// Direction of an arc. Angles are in radians, 0 points right (three o'clock) and, because y grows
// downwards, increasing angles turn clockwise on screen. Clockwise draws from the start angle with
// increasing angle to the end angle; CounterClockwise with decreasing angle.
enum class ArcDirection { Clockwise, CounterClockwise };

enum class FillRule { NonZero, EvenOdd };

// One element of a path, in the path's own coordinates (points).
struct PathElement {
    enum class Type { MoveTo, LineTo, CurveTo, Close };
    Type type = Type::MoveTo;
    // MoveTo/LineTo: points[0]. CurveTo: control 1, control 2, end. Close: none.
    Point points[3];
};

// A vector path (the platform's bezier path / path object): a value type that can be built once,
// kept by a shape layer, hit-tested and drawn any number of times with GraphicsContext::addPath.
// Arcs, ellipses and rounded corners are stored as cubic curves, so elements() shows only
// MoveTo, LineTo, CurveTo and Close. Non-finite coordinates are ignored.
class Path {
public:
    Path() = default;
    static Path rect(const Rect& r);
    static Path roundedRect(const Rect& r, double cornerRadius);
    static Path ellipse(const Rect& inRect);
    static Path arc(Point center, double radius, double startAngle, double endAngle, ArcDirection dir);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    void quadCurveTo(Point control, Point end);
    // Adds an arc around `center`. When the path has a current point, a straight line joins it to the
    // arc's start (as the platform does); otherwise the arc starts a new sub-path. A sweep of 2π or
    // more in the chosen direction draws exactly one full turn. A radius <= 0 adds nothing.
    void addArc(Point center, double radius, double startAngle, double endAngle, ArcDirection dir);
    void addRect(const Rect& r);
    // The corner radius is limited to half the shorter side.
    void addRoundedRect(const Rect& r, double cornerRadius);
    void addEllipse(const Rect& inRect);
    void addPath(const Path& other);
    void close();
    void removeAll() {
        m_elements.clear();
        m_hasCurrent = false;
    }

    // Applies `t` to every point.
    void transform(const AffineTransform& t);
    Path transformed(const AffineTransform& t) const;

    bool isEmpty() const { return m_elements.empty(); }
    const std::vector<PathElement>& elements() const { return m_elements; }
    bool hasCurrentPoint() const { return m_hasCurrent; }
    Point currentPoint() const { return m_current; }
    // Smallest rectangle holding every point of the curves (not the control points).
    Rect bounds() const;
    // Whether a point lies inside the filled path.
    bool contains(Point p, FillRule rule = FillRule::NonZero) const;

    // The path between `from` (t = 0) and `to` (t = 1), point by point, for animating a shape.
    // Paths whose elements differ in number or kind do not blend: the result is `to` for t >= 0.5,
    // else `from`.
    static Path interpolated(const Path& from, const Path& to, double t);

    // Shared by Path and GraphicsContext: the signed sweep an arc really draws, in radians, with the
    // platform's rule (at most one full turn, the end reduced into the chosen direction).
    static double arcSweep(double startAngle, double endAngle, ArcDirection dir);

private:
    std::vector<PathElement> m_elements;
    Point m_current;
    Point m_subpathStart;
    bool m_hasCurrent = false;
};

}  // namespace kit
