#pragma once
#include <cstdint>

namespace kit {

// An sRGB colour with straight (not premultiplied) alpha, components 0...1.
struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Color&, const Color&) = default;

    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color green() { return {0, 1, 0, 1}; }
    static Color blue() { return {0, 0, 1, 1}; }
    static Color yellow() { return {1, 1, 0, 1}; }
    static Color orange() { return {1, 0.5, 0, 1}; }
    static Color purple() { return {0.5, 0, 0.5, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }

    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    bool isClear() const { return a <= 0; }
    // The colour a fraction t of the way from a to b (straight components; t is not clamped).
    static Color lerp(const Color& a, const Color& b, double t) {
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
    }
};

}  // namespace kit
