/*
 * Plain value types for 2-D layout in points. A Rect is an origin plus a signed size, and its min
 * and max accessors sort the two edges, so the edge tests (containment, overlap, intersection,
 * union) also work when a width or height is negative. AffineTransform keeps the six coefficients;
 * concat chains transforms in order, apply maps a point, and inverted undoes a transform for
 * mapping points back.
 */
#pragma once
#include <algorithm>
#include <cmath>

namespace kit {

// Points, sizes and rectangles in points (not device pixels), y grows downwards.
struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    friend bool operator==(const Rect&, const Rect&) = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // Both edges are compared, so Rect(10, 0, -4, 5) gives minX 6 and maxX 10, the same as Rect(6,
    // 0, 4, 5).
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    // A negative width or height counts as empty here even though the min and max accessors accept
    // it, so unionWith drops such a rect.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open containment, as the platform does it: the max edges are outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect insetBy(double dx, double dy) const {
        // Shrinks each side by dx and dy, so (0,0,10,10).insetBy(2,2) is (2,2,6,6); a negative
        // value grows the rect, and a value over half the size leaves a negative, empty size.
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    bool intersects(const Rect& o) const {
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rects that only touch edges, like (0,0,10,10) and (10,0,5,5) with x0 = x1 = 10, give the
        // default zero rect at the origin.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect unionWith(const Rect& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// 2-D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty (the platform's layout of the matrix).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        double cs = std::cos(radians), sn = std::sin(radians);
        // With y growing downwards this turns clockwise on screen: at a quarter turn, (1,0) maps
        // to (0,1).
        return {cs, sn, -sn, cs, 0, 0};
    }
    bool isIdentity() const { return *this == AffineTransform{}; }
    // this followed by o
    AffineTransform concat(const AffineTransform& o) const {
        // Applying the result equals applying this and then o: translation(1,0).concat(scale(2,2))
        // sends (0,0) to (2,0), because tx becomes 1*2.
        return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
                c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        // A singular transform, such as scale(0,1), has no inverse and is returned unchanged.
        if (det == 0) return *this;
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        // The translation is the negated original translation run through the inverted matrix, so
        // translation(3,4) inverts to translation(-3,-4).
        return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
    }
};

}  // namespace kit
