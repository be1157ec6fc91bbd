#pragma once
// Small drawing helpers for the image generators: an ARGB surface with its context,
// theme colours, gradients, soft glows and Pango text.
#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace gen {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};
// "#RRGGBB" or "RRGGBB", with an optional alpha.
Rgba hex(const std::string& text, double alpha = 1.0);
inline Rgba withAlpha(Rgba c, double a) {
    c.a = a;
    return c;
}
void setColor(cairo_t* cr, const Rgba& c);

class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return m_cr; }
    cairo_surface_t* surface() const { return m_surface; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Writes the picture as PNG; false when Cairo reports an error.
    bool savePng(const std::filesystem::path& file) const;

private:
    int m_width;
    int m_height;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

// A Gaussian blur of about the given radius (pixels), through the kit's blur.
void blur(cairo_surface_t* surface, double radius);

// Draws `shape` blurred underneath (the glow, painted `strength` times, 1 to 3 is sensible),
// then draws `shape` sharp on top unless `sharp` is false.
void glow(Canvas& canvas, double radius, double strength, const std::function<void(cairo_t*)>& shape,
          bool sharp = true);

// The app's page gradient, top to bottom, over the whole canvas.
void pageGradient(Canvas& canvas, const Rgba& top, const Rgba& bottom);
void radialGlow(cairo_t* cr, double cx, double cy, double radius, const Rgba& inner);

enum class Align { Left, Centre, Right };
struct TextStyle {
    std::string family = "DejaVu Sans";
    double pixelSize = 32;
    bool bold = false;
    bool italic = false;
    double letterSpacing = 0;  // pixels between letters
    Align align = Align::Centre;
};
// Lays out `text` with its vertical centre at (x, y); x is the left, centre or right edge by `align`.
// Returns the laid-out width in pixels.
double drawText(cairo_t* cr, const std::string& text, const TextStyle& style, double x, double y);
double textWidth(cairo_t* cr, const std::string& text, const TextStyle& style);
// The style with its size (and letter spacing) shrunk so that `text` fits in `maxWidth`.
TextStyle fitted(cairo_t* cr, const std::string& text, TextStyle style, double maxWidth);

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// Deterministic pseudo-random numbers for the generators (splitmix64).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    double unit();  // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::uint64_t m_state;
};

}  // namespace gen
