/*
 * Builds paths as lists of MoveTo, LineTo, CurveTo and Close elements, keeping the current point
 * and the start of the sub-path so that close() and later appends know where to go on. Arcs,
 * rounded corners and ellipses become cubic curves of at most a quarter turn each. Bounds and
 * containment replay the elements into a throwaway cairo context and ask cairo. Points that are
 * not finite are dropped, and a line or curve with no current point first starts a sub-path.
 */
#include "kit/gfx/Path.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

namespace kit {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A scratch cairo context for geometric questions (bounds, containment); identity matrix.
struct Scratch {
    // The surface only gives the context a target; nothing here draws into it, so one alpha pixel
    // is enough.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Scratch() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// Clears cairo's path first, so each call starts from nothing; a CurveTo passes all three points,
// MoveTo and LineTo only the first.
void replay(cairo_t* cr, const std::vector<PathElement>& elements) {
    cairo_new_path(cr);
    for (const auto& e : elements) {
        switch (e.type) {
            case PathElement::Type::MoveTo:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                break;
            case PathElement::Type::LineTo:
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                break;
            case PathElement::Type::CurveTo:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case PathElement::Type::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

}  // namespace

double Path::arcSweep(double startAngle, double endAngle, ArcDirection dir) {
    double d = endAngle - startAngle;
    // Infinite or NaN angles give no sweep at all.
    if (!std::isfinite(d)) return 0;
    if (dir == ArcDirection::Clockwise) {
        // A sweep of a full turn or more is cut to exactly one turn: from 0 to 3π gives 2π.
        if (d >= kTwoPi) return kTwoPi;
        // A backwards difference wraps into [0, 2π): from 0 to -π/2 gives -π/2 + 2π = 3π/2, the
        // long way round.
        if (d < 0) {
            d = std::fmod(d, kTwoPi);
            if (d < 0) d += kTwoPi;
        }
        return d;
    }
    // The mirror of the clockwise case: from 0 to π/2 counter-clockwise gives π/2 - 2π = -3π/2.
    if (d <= -kTwoPi) return -kTwoPi;
    if (d > 0) {
        d = std::fmod(d, kTwoPi);
        if (d > 0) d -= kTwoPi;
    }
    return d;
}

Path Path::rect(const Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}

Path Path::roundedRect(const Rect& r, double cornerRadius) {
    Path p;
    p.addRoundedRect(r, cornerRadius);
    return p;
}

Path Path::ellipse(const Rect& inRect) {
    Path p;
    p.addEllipse(inRect);
    return p;
}

Path Path::arc(Point center, double radius, double startAngle, double endAngle, ArcDirection dir) {
    Path p;
    p.addArc(center, radius, startAngle, endAngle, dir);
    return p;
}

void Path::moveTo(Point p) {
    if (!p.isFinite()) return;
    m_elements.push_back({PathElement::Type::MoveTo, {p, {}, {}}});
    m_current = m_subpathStart = p;
    m_hasCurrent = true;
}

void Path::lineTo(Point p) {
    if (!p.isFinite()) return;
    // A line with no current point only moves there.
    if (!m_hasCurrent) return moveTo(p);
    m_elements.push_back({PathElement::Type::LineTo, {p, {}, {}}});
    m_current = p;
}

void Path::curveTo(Point c1, Point c2, Point end) {
    if (!c1.isFinite() || !c2.isFinite() || !end.isFinite()) return;
    // With no current point the curve starts at its first control point.
    if (!m_hasCurrent) moveTo(c1);
    m_elements.push_back({PathElement::Type::CurveTo, {c1, c2, end}});
    m_current = end;
}

void Path::quadCurveTo(Point control, Point end) {
    if (!control.isFinite() || !end.isFinite()) return;
    if (!m_hasCurrent) moveTo(control);
    Point p0 = m_current;
    // The cubic's controls lie two thirds of the way from each end towards the quadratic control:
    // from (0,0) via (3,0) to (3,3) gives (2,0) and (3,1).
    Point c1{p0.x + 2.0 / 3 * (control.x - p0.x), p0.y + 2.0 / 3 * (control.y - p0.y)};
    Point c2{end.x + 2.0 / 3 * (control.x - end.x), end.y + 2.0 / 3 * (control.y - end.y)};
    curveTo(c1, c2, end);
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, ArcDirection dir) {
    if (!center.isFinite() || !std::isfinite(radius) || !std::isfinite(startAngle) || !std::isfinite(endAngle) ||
        radius <= 0)
        return;
    double sweep = arcSweep(startAngle, endAngle, dir);
    Point start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
    // The joining line goes to the arc's start; when that is the current point already, a
    // zero-length line is added.
    if (m_hasCurrent)
        lineTo(start);
    else
        moveTo(start);
    // One curve per quarter turn or less: a sweep of π gives 2, 2π gives 4. The 1e-9 keeps a sweep
    // of exactly π/2, after rounding, from becoming 2 curves.
    int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / segments;
    // Handle length per unit of radius for a cubic that follows a circular arc; for a quarter turn
    // it is about 0.5523. Its sign follows the step, so counter-clockwise arcs get handles
    // pointing backwards.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = startAngle;
    // A zero sweep still counts one segment, so this condition is what adds no curve.
    for (int i = 0; i < segments && sweep != 0; ++i) {
        double b = a + step;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        Point p0{center.x + radius * ca, center.y + radius * sa};
        Point p3{center.x + radius * cb, center.y + radius * sb};
        // Handles run along the tangents: forward from the start, backward from the end.
        Point c1{p0.x - k * radius * sa, p0.y + k * radius * ca};
        Point c2{p3.x + k * radius * sb, p3.y - k * radius * cb};
        curveTo(c1, c2, p3);
        a = b;
    }
}

void Path::addRect(const Rect& r) {
    moveTo({r.x(), r.y()});
    lineTo({r.x() + r.width(), r.y()});
    lineTo({r.x() + r.width(), r.y() + r.height()});
    lineTo({r.x(), r.y() + r.height()});
    close();
}

void Path::addRoundedRect(const Rect& r, double cornerRadius) {
    // A zero, negative or NaN radius falls back to plain corners.
    double rad = std::min({cornerRadius, std::abs(r.width()) / 2, std::abs(r.height()) / 2});
    if (!(rad > 0)) return addRect(r);
    const double pi = std::numbers::pi;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    moveTo({x0 + rad, y0});
    lineTo({x1 - rad, y0});
    // Each corner is a quarter turn clockwise, starting where the preceding line ended.
    addArc({x1 - rad, y0 + rad}, rad, -pi / 2, 0, ArcDirection::Clockwise);
    lineTo({x1, y1 - rad});
    addArc({x1 - rad, y1 - rad}, rad, 0, pi / 2, ArcDirection::Clockwise);
    lineTo({x0 + rad, y1});
    addArc({x0 + rad, y1 - rad}, rad, pi / 2, pi, ArcDirection::Clockwise);
    lineTo({x0, y0 + rad});
    addArc({x0 + rad, y0 + rad}, rad, pi, 1.5 * pi, ArcDirection::Clockwise);
    close();
}

void Path::addEllipse(const Rect& inRect) {
    double rx = inRect.width() / 2, ry = inRect.height() / 2;
    // Unlike addRect, a zero, negative or NaN size adds nothing.
    if (!(rx > 0) || !(ry > 0)) return;
    Point c = inRect.center();
    Path unit;
    // A full circle of radius 1 at the origin, then stretched to the rectangle's half sizes and
    // moved onto its centre.
    unit.addArc({0, 0}, 1, 0, 2 * std::numbers::pi, ArcDirection::Clockwise);
    unit.close();
    unit.transform(AffineTransform::scale(rx, ry).concat(AffineTransform::translation(c.x, c.y)));
    addPath(unit);  // starts with a MoveTo: always its own sub-path
}

void Path::addPath(const Path& other) {
    // Replays through the public methods, so the current point and the sub-path start follow the
    // appended elements.
    for (const auto& e : other.m_elements) {
        switch (e.type) {
            case PathElement::Type::MoveTo:
                moveTo(e.points[0]);
                break;
            case PathElement::Type::LineTo:
                lineTo(e.points[0]);
                break;
            case PathElement::Type::CurveTo:
                curveTo(e.points[0], e.points[1], e.points[2]);
                break;
            case PathElement::Type::Close:
                close();
                break;
        }
    }
}

void Path::close() {
    if (!m_hasCurrent) return;
    m_elements.push_back({PathElement::Type::Close, {}});
    // A following line or curve then starts from the sub-path's first point.
    m_current = m_subpathStart;
}

void Path::transform(const AffineTransform& t) {
    for (auto& e : m_elements) {
        // Close has no points, CurveTo three, the others one.
        int n = e.type == PathElement::Type::CurveTo ? 3 : (e.type == PathElement::Type::Close ? 0 : 1);
        for (int i = 0; i < n; ++i) e.points[i] = t.apply(e.points[i]);
    }
    // Later appends continue from where the transformed path ends.
    m_current = t.apply(m_current);
    m_subpathStart = t.apply(m_subpathStart);
}

Path Path::transformed(const AffineTransform& t) const {
    Path p = *this;
    p.transform(t);
    return p;
}

Path Path::interpolated(const Path& from, const Path& to, double t) {
    bool compatible = from.m_elements.size() == to.m_elements.size();
    for (size_t i = 0; compatible && i < from.m_elements.size(); ++i)
        compatible = from.m_elements[i].type == to.m_elements[i].type;
    // A NaN t fails t >= 0.5, so it gives `from`.
    if (!compatible || !std::isfinite(t)) return t >= 0.5 ? to : from;
    auto lerp = [t](Point a, Point b) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    Path out = from;
    // All three slots are blended even where the kind uses fewer; the unused ones hold default
    // points in both paths.
    for (size_t i = 0; i < out.m_elements.size(); ++i)
        for (int k = 0; k < 3; ++k)
            out.m_elements[i].points[k] = lerp(from.m_elements[i].points[k], to.m_elements[i].points[k]);
    out.m_current = lerp(from.m_current, to.m_current);
    out.m_subpathStart = lerp(from.m_subpathStart, to.m_subpathStart);
    return out;
}

Rect Path::bounds() const {
    // An empty path gives the default rectangle without touching cairo.
    if (m_elements.empty()) return {};
    Scratch s;
    replay(s.cr, m_elements);
    double x0, y0, x1, y1;
    cairo_path_extents(s.cr, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool Path::contains(Point p, FillRule rule) const {
    if (m_elements.empty() || !p.isFinite()) return false;
    Scratch s;
    replay(s.cr, m_elements);
    cairo_set_fill_rule(s.cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    return cairo_in_fill(s.cr, p.x, p.y);
}

}  // namespace kit
