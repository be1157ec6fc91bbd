// Pictures of the listening, map, readings and settings screens: the overlay background,
// the big microphone button, map markers and buttons, card backs and the settings row icons.
#include <cmath>

#include "Images.h"

namespace gen {
namespace {

const Rgba kViolet = hex("9d7bff");

// Builds the path but does not fill it. The even-odd rule it sets stays on the context, which
// glow's save/restore contains during the sharp pass.
void skullPath(cairo_t* cr, double cx, double cy, double s) {
    // Cranium and jaw as one outline, eyes and nose cut out (even-odd).
    cairo_new_sub_path(cr);
    // The arc runs from 0.85π to 2.15π clockwise on screen, over the top from lower left to lower
    // right. The jaw curves then bring the outline back to the arc's start point.
    cairo_arc(cr, cx, cy, s * 0.5, M_PI * 0.85, M_PI * 2.15);
    cairo_curve_to(cr, cx + s * 0.42, cy + s * 0.45, cx + s * 0.3, cy + s * 0.5, cx + s * 0.28, cy + s * 0.7);
    cairo_line_to(cr, cx - s * 0.28, cy + s * 0.7);
    // The end point (-0.5 s cos 0.15π, 0.5 s sin 0.15π) equals the point at angle 0.85π, where the
    // arc began.
    cairo_curve_to(cr, cx - s * 0.3, cy + s * 0.5, cx - s * 0.42, cy + s * 0.45, cx - s * 0.5 * std::cos(M_PI * 0.15),
                   cy + s * 0.5 * std::sin(M_PI * 0.15));
    cairo_close_path(cr);
    for (int side = -1; side <= 1; side += 2) {
        cairo_new_sub_path(cr);
        // The eye sockets have radius 0.13 s and sit 0.19 s either side of the centre. Under
        // even-odd they are holes whatever their direction.
        cairo_arc_negative(cr, cx + side * s * 0.19, cy + s * 0.12, s * 0.13, 0, -2 * M_PI);
    }
    // move_to starts the nose triangle as its own sub-path, also cut out by even-odd.
    cairo_move_to(cr, cx, cy + s * 0.3);
    cairo_line_to(cr, cx + s * 0.06, cy + s * 0.42);
    cairo_line_to(cr, cx - s * 0.06, cy + s * 0.42);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
}

void skullBackground(Canvas& c) {
    cairo_t* cr = c.cr();
    const double w = c.width(), h = c.height();
    // The gradient runs over the full 450×800 page, then a violet haze centred at 40% height, and
    // then the faint skull.
    pageGradient(c, hex("1A1B46"), hex("111111"));
    radialGlow(cr, w / 2, h * 0.4, w * 0.7, hex("3b2a7a", 0.5));
    // Radius 30 blurs with r = round(17.6) = 18, a standard deviation of about 18.5. Strength 1.5
    // paints the layer at 1 and 0.5, and the sharp skull at 0.18 opacity sits on top.
    glow(c, 30, 1.5, [&](cairo_t* g) {
        cairo_set_source_rgba(g, 0.55, 0.45, 0.9, 0.18);
        skullPath(g, w / 2, h * 0.36, w * 0.62);
        cairo_fill(g);
    });
}

void micButton(Canvas& c, bool active) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2, r = s * 0.44;
    // Active uses a pink accent with an outer halo, plus a larger, stronger glow (radius 16,
    // strength 2.5 against 8 and 1.2).
    const Rgba accent = active ? hex("ff4f8b") : kViolet;
    if (active) radialGlow(cr, cx, cy, s * 0.5, withAlpha(accent, 0.45));
    cairo_pattern_t* face = cairo_pattern_create_radial(cx, cy - r * 0.4, r * 0.1, cx, cy, r);
    // The face's top colour trades red and blue weight between the two states. The bottom stop is
    // shared.
    cairo_pattern_add_color_stop_rgb(face, 0, active ? 0.45 : 0.25, 0.16, active ? 0.32 : 0.45);
    cairo_pattern_add_color_stop_rgb(face, 1, 0.08, 0.06, 0.16);
    cairo_set_source(cr, face);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    glow(c, active ? 16 : 8, active ? 2.5 : 1.2, [&](cairo_t* g) {
        setColor(g, accent);
        cairo_set_line_width(g, s * 0.025);
        cairo_arc(g, cx, cy, r, 0, 2 * M_PI);
        cairo_stroke(g);
        cairo_set_source_rgb(g, 1, 1, 1);
        shape::microphone(g, cx, cy, s * 0.5, s * 0.035);
    });
}

// The disc fills the whole square with a gradient down to 45% brightness. The ghost's head starts
// at 0.16 s, and the label is centred at 0.78 s height.
void thumb(Canvas& c, const Rgba& colour, const std::string& label) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, s);
    cairo_pattern_add_color_stop_rgb(p, 0, colour.r, colour.g, colour.b);
    cairo_pattern_add_color_stop_rgb(p, 1, colour.r * 0.45, colour.g * 0.45, colour.b * 0.45);
    cairo_set_source(cr, p);
    cairo_arc(cr, cx, cy, s / 2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    shape::ghost(cr, cx, s * 0.16, s * 0.38, s * 0.42, true);
    cairo_fill(cr);
    TextStyle t;
    t.bold = true;
    t.pixelSize = s * 0.2;
    cairo_set_source_rgb(cr, 1, 1, 1);
    // At 144 px the label starts at 28.8 px and shrinks if needed to fit 86.4 px.
    drawText(cr, label, fitted(cr, label, t, s * 0.6), cx, s * 0.78);
}

void groupedThumb(Canvas& c) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, s);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.55, 0.42, 0.98);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.2, 0.13, 0.45);
    cairo_set_source(cr, p);
    cairo_arc(cr, cx, cy, s / 2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // Each spot is {centre x, head y, width} as fractions of s. The middle ghost (x = 0.5) is
    // widest, opaque and drawn last, so it overlaps the other two.
    const double spots[][3] = {{0.32, 0.3, 0.3}, {0.68, 0.3, 0.3}, {0.5, 0.42, 0.36}};
    for (const auto& g : spots) {
        cairo_set_source_rgba(cr, 1, 1, 1, g[0] == 0.5 ? 1 : 0.7);
        // The head top is raised by a fifth of the width, and the height is 1.15 times the width.
        // For the middle ghost at 144 px, top ≈ 50.1, width ≈ 51.8 and height ≈ 59.6.
        shape::ghost(cr, s * g[0], s * g[1] - s * g[2] * 0.2, s * g[2], s * g[2] * 1.15, true);
        cairo_fill(cr);
    }
}

void calloutButton(Canvas& c) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2;
    setColor(cr, hex("6b4fe0"));
    cairo_arc(cr, cx, cy, s * 0.46, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, s * 0.08);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // A right-pointing chevron, its tip 0.12 s right of the centre.
    cairo_move_to(cr, cx - s * 0.06, cy - s * 0.18);
    cairo_line_to(cr, cx + s * 0.12, cy);
    cairo_line_to(cr, cx - s * 0.06, cy + s * 0.18);
    cairo_stroke(cr);
}

void backChevron(Canvas& c, bool circle) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2;
    // The circled variant adds a dark translucent disc and a violet ring. The white chevron
    // pointing left is drawn in both variants.
    if (circle) {
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.27, 0.85);
        cairo_arc(cr, cx, cy, s * 0.46, 0, 2 * M_PI);
        cairo_fill(cr);
        setColor(cr, kViolet);
        cairo_set_line_width(cr, s * 0.04);
        cairo_arc(cr, cx, cy, s * 0.44, 0, 2 * M_PI);
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, s * 0.1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, cx + s * 0.1, cy - s * 0.24);
    cairo_line_to(cr, cx - s * 0.14, cy);
    cairo_line_to(cr, cx + s * 0.1, cy + s * 0.24);
    cairo_stroke(cr);
}

void mapGlyph(Canvas& c) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2;
    radialGlow(cr, cx, s * 0.42, s * 0.5, hex("9d7bff", 0.4));
    // The gradient spans from near the top to near the pin's tip.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, s * 0.08, 0, s * 0.9);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.62, 0.48, 1.0);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.3, 0.18, 0.65);
    cairo_set_source(cr, p);
    const double r = s * 0.3, cy = s * 0.38;
    // The arc covers 1.44π (about 259°) over the top. The gap left at the bottom is closed by the
    // lines to the tip at 0.94 s.
    cairo_arc(cr, cx, cy, r, M_PI * 0.78, M_PI * 2.22);
    cairo_line_to(cr, cx, s * 0.94);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The ghost's head starts 0.62 r above the pin head's centre, inside the round part.
    shape::ghost(cr, cx, cy - r * 0.62, r * 0.95, r * 1.2, true);
    cairo_fill(cr);
}

void cardBack(Canvas& c, bool question) {
    cairo_t* cr = c.cr();
    // m is the margin: 12 px on a 300 px card. The outer panel is then 276×426 with an 18 px
    // corner radius, and the gold border is inset 2.5 m.
    const double w = c.width(), h = c.height(), m = w * 0.04;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.2, 0.13, 0.42);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.08, 0.05, 0.18);
    cairo_set_source(cr, p);
    roundedRect(cr, m, m, w - 2 * m, h - 2 * m, w * 0.06);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    const Rgba gold = hex("e8c76a");
    setColor(cr, gold);
    cairo_set_line_width(cr, w * 0.015);
    roundedRect(cr, m * 2.5, m * 2.5, w - 5 * m, h - 5 * m, w * 0.04);
    cairo_stroke(cr);
    if (question) {
        TextStyle q;
        q.family = "DejaVu Serif";
        q.bold = true;
        q.pixelSize = w * 0.5;
        glow(c, 12, 1.5, [&](cairo_t* g) {
            setColor(g, gold);
            drawText(g, "?", q, w / 2, h / 2);
        });
        // The question card returns here, so it gets only the "?" and skips the ornament.
        return;
    }
    glow(c, 10, 1.5, [&](cairo_t* g) {
        setColor(g, gold);
        cairo_set_line_width(g, w * 0.012);
        cairo_arc(g, w / 2, h / 2, w * 0.28, 0, 2 * M_PI);
        cairo_stroke(g);
        // An eight-pointed star with rotation 0, so one point faces right.
        shape::star(g, w / 2, h / 2, w * 0.22, w * 0.09, 8, 0);
        cairo_fill(g);
        // Crescent moons above and below.
        for (int side = -1; side <= 1; side += 2) {
            const double y = h / 2 + side * h * 0.33;
            cairo_new_sub_path(g);
            cairo_arc(g, w / 2, y, w * 0.07, 0, 2 * M_PI);
            cairo_new_sub_path(g);
            cairo_arc_negative(g, w / 2 + w * 0.03, y - w * 0.02, w * 0.06, 0, -2 * M_PI);
            cairo_set_fill_rule(g, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill(g);
        }
    });
}

// Settings rows: a rounded glowing tile with a white line icon.
void rowIcon(Canvas& c, const Rgba& tile, const std::function<void(cairo_t*, double)>& icon) {
    cairo_t* cr = c.cr();
    const double s = c.width();
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, s, s);
    cairo_pattern_add_color_stop_rgb(p, 0, tile.r, tile.g, tile.b);
    cairo_pattern_add_color_stop_rgb(p, 1, tile.r * 0.5, tile.g * 0.5, tile.b * 0.5);
    cairo_set_source(cr, p);
    roundedRect(cr, s * 0.06, s * 0.06, s * 0.88, s * 0.88, s * 0.22);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, s * 0.06);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    icon(cr, s);
}

void gaugeIcon(cairo_t* cr, double s, const Rgba& fill) {
    // The gauge's centre sits at 60% height so the upper half-arc is centred in the tile.
    const double cx = s / 2, cy = s * 0.6, r = s * 0.3;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    // The faint track is the whole upper half (π to 2π on screen). The coloured arc covers π to
    // 1.7π, 70% of it.
    cairo_arc(cr, cx, cy, r, M_PI, 2 * M_PI);
    cairo_stroke(cr);
    setColor(cr, fill);
    cairo_arc(cr, cx, cy, r, M_PI, M_PI * 1.7);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, cx, cy);
    // The needle points at the coloured arc's end, at 0.8 r.
    cairo_line_to(cr, cx + r * 0.8 * std::cos(M_PI * 1.7), cy + r * 0.8 * std::sin(M_PI * 1.7));
    cairo_stroke(cr);
}

}  // namespace

std::vector<ImageSpec> otherImages() {
    // Every settings row is 120×120.
    const int row = 120;
    auto rows = [&](const char* name, const char* tile, std::function<void(cairo_t*, double)> icon) {
        // tile is a pointer to a string literal, kept by value and parsed only when the image is
        // drawn, so a bad colour would throw at draw time.
        return ImageSpec{name, row, row, [tile, icon](Canvas& c) { rowIcon(c, hex(tile), icon); }};
    };
    return {
        {"backgroundSkull02", 450, 800, skullBackground},
        {"mic-lg-active", 270, 270, [](Canvas& c) { micButton(c, true); }},
        {"mic-lg-inactive", 270, 270, [](Canvas& c) { micButton(c, false); }},
        {"lte-thumb", 144, 144, [](Canvas& c) { thumb(c, hex("4f9dff"), "LTE"); }},
        {"umts-thumb", 144, 144, [](Canvas& c) { thumb(c, hex("3fc98a"), "3G"); }},
        {"gsm-thumb", 144, 144, [](Canvas& c) { thumb(c, hex("f2a93b"), "2G"); }},
        {"5g-thumb", 144, 144, [](Canvas& c) { thumb(c, hex("f86e58"), "5G"); }},
        {"grouped-thumb", 144, 144, groupedThumb},
        {"iconCallout", 144, 144, calloutButton},
        {"iconMapGlyph90px", 240, 240, mapGlyph},
        {"back32", 96, 96, [](Canvas& c) { backChevron(c, false); }},
        {"Back", 120, 120, [](Canvas& c) { backChevron(c, true); }},
        {"Card", 300, 450, [](Canvas& c) { cardBack(c, false); }},
        {"CardQ", 300, 450, [](Canvas& c) { cardBack(c, true); }},
        rows("privacy-image", "5b6cff",
             [](cairo_t* cr, double s) {  // an open book
                 // Two pages meet at the spine x = 0.5 s. Each page curves along its top and
                 // bottom edge, and the final line draws the spine.
                 cairo_move_to(cr, s * 0.5, s * 0.32);
                 cairo_curve_to(cr, s * 0.4, s * 0.26, s * 0.3, s * 0.26, s * 0.22, s * 0.3);
                 cairo_line_to(cr, s * 0.22, s * 0.72);
                 cairo_curve_to(cr, s * 0.3, s * 0.68, s * 0.4, s * 0.68, s * 0.5, s * 0.74);
                 cairo_curve_to(cr, s * 0.6, s * 0.68, s * 0.7, s * 0.68, s * 0.78, s * 0.72);
                 cairo_line_to(cr, s * 0.78, s * 0.3);
                 cairo_curve_to(cr, s * 0.7, s * 0.26, s * 0.6, s * 0.26, s * 0.5, s * 0.32);
                 cairo_line_to(cr, s * 0.5, s * 0.74);
                 cairo_stroke(cr);
             }),
        rows("Play02-2", "e0457b",
             [](cairo_t* cr, double s) {
                 // A filled triangle, so the line settings from rowIcon do not affect it.
                 cairo_move_to(cr, s * 0.4, s * 0.3);
                 cairo_line_to(cr, s * 0.7, s * 0.5);
                 cairo_line_to(cr, s * 0.4, s * 0.7);
                 cairo_close_path(cr);
                 cairo_fill(cr);
             }),
        rows("menu-ghost", "7a5cff",
             [](cairo_t* cr, double s) {
                 shape::ghost(cr, s / 2, s * 0.22, s * 0.44, s * 0.56, true);
                 cairo_fill(cr);
             }),
        rows("menu2-icon", "2f9e8f",
             [](cairo_t* cr, double s) {  // a lantern
                 // The lantern is a rounded body, a base line and a cap line, then a half-circle
                 // handle over the top (π to 2π is the upper half) and a filled flame dot.
                 roundedRect(cr, s * 0.36, s * 0.34, s * 0.28, s * 0.36, s * 0.06);
                 cairo_stroke(cr);
                 cairo_move_to(cr, s * 0.32, s * 0.74);
                 cairo_line_to(cr, s * 0.68, s * 0.74);
                 cairo_move_to(cr, s * 0.4, s * 0.3);
                 cairo_line_to(cr, s * 0.6, s * 0.3);
                 cairo_stroke(cr);
                 cairo_arc(cr, s * 0.5, s * 0.24, s * 0.06, M_PI, 2 * M_PI);
                 cairo_stroke(cr);
                 cairo_arc(cr, s * 0.5, s * 0.54, s * 0.06, 0, 2 * M_PI);
                 cairo_fill(cr);
             }),
        rows("gauges01", "1c3d1c", [](cairo_t* cr, double s) { gaugeIcon(cr, s, hex("d8f474")); }),
        rows("gauges02", "4a1d45", [](cairo_t* cr, double s) { gaugeIcon(cr, s, hex("ee44bd")); }),
        rows("gauges03", "4a1616", [](cairo_t* cr, double s) { gaugeIcon(cr, s, hex("ff0000")); }),
        rows("rate-image", "d99a1e",
             [](cairo_t* cr, double s) {
                 // The default rotation of -π/2 puts one of the five points straight up.
                 shape::star(cr, s / 2, s * 0.52, s * 0.3, s * 0.13, 5);
                 cairo_fill(cr);
             }),
        rows("email-image", "2f7fd9",
             [](cairo_t* cr, double s) {
                 // The envelope body, then the flap as a V from near the top corners down to the
                 // middle.
                 roundedRect(cr, s * 0.22, s * 0.32, s * 0.56, s * 0.38, s * 0.05);
                 cairo_stroke(cr);
                 cairo_move_to(cr, s * 0.24, s * 0.35);
                 cairo_line_to(cr, s * 0.5, s * 0.54);
                 cairo_line_to(cr, s * 0.76, s * 0.35);
                 cairo_stroke(cr);
             }),
    };
}

}  // namespace gen
