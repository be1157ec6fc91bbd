/*
 * Implements the drawing helpers: hex colour parsing, a Canvas that owns a Cairo ARGB32 image
 * surface and its context, blur and glow compositing, gradients, Pango text measuring and
 * placement, rounded rectangles, and a seeded generator. glow draws the caller's shape into a
 * fresh Canvas of the same size, blurs that layer in place and paints it onto the target before
 * drawing the shape sharp. The text functions each build a throwaway layout with makeLayout, so
 * measuring and drawing use identical font settings. Rng keeps one 64-bit state that each next()
 * call advances, so a given seed always yields the same sequence.
 */
#include "Canvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "kit/gfx/Blur.h"

namespace gen {

// Strips one leading '#' and then requires exactly six characters. "ff8000" gives v = 0xff8000, so
// r = 1, g = 128/255 ≈ 0.502 and b = 0. std::stoul throws std::invalid_argument when no hex digit
// leads the text.
Rgba hex(const std::string& text, double alpha) {
    std::string t = text;
    if (!t.empty() && t[0] == '#') t.erase(0, 1);
    if (t.size() != 6) throw std::invalid_argument("bad colour " + text);
    const unsigned v = static_cast<unsigned>(std::stoul(t, nullptr, 16));
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, alpha};
}

void setColor(cairo_t* cr, const Rgba& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Canvas owns both handles, and copying is deleted so the destructor frees them exactly once. The
// surface starts fully transparent.
Canvas::Canvas(int width, int height)
    : m_width(width),
      m_height(height),
      m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      m_cr(cairo_create(m_surface)) {
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_BEST);
}

Canvas::~Canvas() {
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

bool Canvas::savePng(const std::filesystem::path& file) const {
    // The flush puts pending drawing into the pixel data. An error on the context stays set once
    // it happens, so any failed drawing call makes this return false.
    cairo_surface_flush(m_surface);
    if (cairo_status(m_cr) != CAIRO_STATUS_SUCCESS) return false;
    return cairo_surface_write_to_png(m_surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
}

void blur(cairo_surface_t* surface, double radius) {
    cairo_surface_flush(surface);
    // Three box passes of radius r make a Gaussian of standard deviation sqrt(r (r + 1)).
    const double r = std::max(1.0, std::round(radius / 1.7));
    kit::blurPremultiplied(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                           cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
                           std::sqrt(r * (r + 1)));
    // The pixels were changed behind Cairo's back, so it must be told before the surface is used
    // as a source again.
    cairo_surface_mark_dirty(surface);
}

void glow(Canvas& canvas, double radius, double strength, const std::function<void(cairo_t*)>& shape, bool sharp) {
    Canvas layer(canvas.width(), canvas.height());
    shape(layer.cr());
    blur(layer.surface(), radius);
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    // The layer is painted once per whole unit of strength, with the remainder last. For example,
    // 2.5 paints at 1, 1 and 0.5, and 1.2 paints at 1 and 0.2. A strength of 0 or less paints
    // nothing.
    double left = strength;
    while (left > 0) {
        cairo_set_source_surface(cr, layer.surface(), 0, 0);
        cairo_paint_with_alpha(cr, std::min(1.0, left));
        left -= 1.0;
    }
    cairo_restore(cr);
    if (sharp) {
        cairo_save(cr);
        // shape runs a second time, here under save/restore, so colours, line widths or fill rules
        // it sets do not leak into later drawing.
        shape(cr);
        cairo_restore(cr);
    }
}

void pageGradient(Canvas& canvas, const Rgba& top, const Rgba& bottom) {
    cairo_t* cr = canvas.cr();
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, canvas.height());
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

void radialGlow(cairo_t* cr, double cx, double cy, double radius, const Rgba& inner) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, inner.a);
    // Opacity is inner.a at the centre, 35% of it at 0.45 of the radius and 0 at the edge. For
    // example, an inner.a of 0.4 gives 0.14 at that middle stop.
    cairo_pattern_add_color_stop_rgba(p, 0.45, inner.r, inner.g, inner.b, inner.a * 0.35);
    cairo_pattern_add_color_stop_rgba(p, 1, inner.r, inner.g, inner.b, 0);
    cairo_set_source(cr, p);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

namespace {

// The caller owns the returned layout and must g_object_unref it. Size is in absolute pixels and
// letter spacing in pixels, both scaled to Pango units.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const TextStyle& style) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.family.c_str());
    pango_font_description_set_absolute_size(font, style.pixelSize * PANGO_SCALE);
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    PangoAttrList* attrs = pango_attr_list_new();
    if (style.letterSpacing != 0)
        pango_attr_list_insert(attrs,
                               pango_attr_letter_spacing_new(static_cast<int>(style.letterSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

}  // namespace

double textWidth(cairo_t* cr, const std::string& text, const TextStyle& style) {
    PangoLayout* layout = makeLayout(cr, text, style);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    g_object_unref(layout);
    return logical.width - style.letterSpacing;
}

double drawText(cairo_t* cr, const std::string& text, const TextStyle& style, double x, double y) {
    PangoLayout* layout = makeLayout(cr, text, style);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Trailing letter spacing is not part of the visible text.
    const double w = logical.width - style.letterSpacing;
    double left = x;
    if (style.align == Align::Centre) left = x - w / 2;
    if (style.align == Align::Right) left = x - w;
    // Places the middle of the ink box at y. If ink.y = 10 and ink.height = 40, top = y - 30.
    const double top = y - (ink.y + ink.height / 2.0);
    // Subtracting logical.x puts the logical left edge exactly at left.
    cairo_move_to(cr, left - logical.x, top);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return w;
}

TextStyle fitted(cairo_t* cr, const std::string& text, TextStyle style, double maxWidth) {
    const double w = textWidth(cr, text, style);
    // Size and spacing scale by the same factor, and the style is only ever shrunk. A 900 px wide
    // text with maxWidth 675 gives k = 0.75.
    if (w > maxWidth) {
        const double k = maxWidth / w;
        style.pixelSize *= k;
        style.letterSpacing *= k;
    }
    return style;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The radius is clamped to half the shorter side, so an oversized r gives a pill or circle.
    // new_sub_path keeps the outline from joining the current point.
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

std::uint64_t Rng::next() {
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double Rng::unit() {
    // The top 53 bits times 2^-53 give an evenly spaced double in [0, 1) that never reaches 1.
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace gen
