#pragma once
// Internal to the gfx library: the Cairo surface behind Image and Canvas. Nothing outside
// src/kit/gfx includes this header (it brings in cairo.h).
#include <cairo.h>

#include <cstdint>
#include <string>

#include "kit/gfx/Color.h"

namespace kit {

class ImageData {
public:
    // Takes ownership of `surface` (an ARGB32 image surface).
    ImageData(cairo_surface_t* surface, double scale) : m_surface(surface), m_scale(scale) {}
    ~ImageData() { cairo_surface_destroy(m_surface); }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    cairo_surface_t* surface() const { return m_surface; }
    double scale() const { return m_scale; }
    int widthPx() const { return cairo_image_surface_get_width(m_surface); }
    int heightPx() const { return cairo_image_surface_get_height(m_surface); }
    Color pixel(int x, int y) const;

private:
    cairo_surface_t* m_surface;
    double m_scale;
};

// Largest image the gfx library makes or decodes (1 GiB of pixels): a file that claims more is refused
// before anything is allocated.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

// A new, cleared ARGB32 surface, or null when the size is not allowed (message in `error`).
cairo_surface_t* createSurface(int widthPx, int heightPx, std::string* error);

}  // namespace kit
