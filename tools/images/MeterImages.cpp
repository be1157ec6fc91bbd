// The EMF meter's title images (one per colour theme), sound buttons, gauge end icons,
// warning light and the save confirmation picture.
#include <cmath>

#include "Images.h"

namespace gen {
namespace {

// name is the resource name, text and glowColour are hex colours, and oneRow picks the one-line
// layout.
struct Theme {
    const char* name;
    const char* text;
    const char* glowColour;
    bool oneRow;
};

// Ordering matters: the glow lambda is the only place that sets the pixel sizes. Because it
// captures big and small by reference and runs once (sharp is false), the sizes it leaves behind
// are reused by the sharp pass below.
void meterTitle(Canvas& c, const Theme& t) {
    const Rgba ink = hex(t.text);
    const Rgba halo = hex(t.glowColour);
    const double cx = c.width() / 2.0;
    TextStyle big;
    big.family = "DejaVu Sans";
    big.bold = true;
    big.letterSpacing = 10;
    TextStyle small;
    small.family = "DejaVu Serif";
    small.bold = true;
    small.letterSpacing = 12;
    // Radius 16 with strength 2.5 paints the blurred halo three times. The sharp text is drawn
    // separately in the ink colour, hence false.
    glow(
        c, 16, 2.5,
        [&](cairo_t* g) {
            setColor(g, halo);
            if (t.oneRow) {
                // On a 180 px high canvas this starts at 75.6 px, then shrinks if needed to fit
                // 675 px of the 750 px width.
                big.pixelSize = c.height() * 0.42;
                big = fitted(g, "EMF METER", big, c.width() * 0.9);
                drawText(g, "EMF METER", big, cx, c.height() / 2.0);
            } else {
                // For 180 px the rows are 36 px and 68.4 px tall, centred at 43.2 and 118.8. Only
                // the big line is fitted.
                small.pixelSize = c.height() * 0.2;
                big.pixelSize = c.height() * 0.38;
                big = fitted(g, "EMF METER", big, c.width() * 0.9);
                drawText(g, "UMBRASCOPE", small, cx, c.height() * 0.24);
                drawText(g, "EMF METER", big, cx, c.height() * 0.66);
            }
        },
        false);
    setColor(c.cr(), ink);
    if (t.oneRow) {
        drawText(c.cr(), "EMF METER", big, cx, c.height() / 2.0);
    } else {
        drawText(c.cr(), "UMBRASCOPE", small, cx, c.height() * 0.24);
        drawText(c.cr(), "EMF METER", big, cx, c.height() * 0.66);
    }
}

// Round glass button with a speaker; `waves` shows the sound coming, otherwise a slash (muted).
void soundButton(Canvas& c, bool waves) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2, r = s * 0.4;
    const Rgba accent = waves ? hex("74f4c8") : hex("ff6b8b");
    glow(c, 12, 1.5, [&](cairo_t* g) {
        setColor(g, withAlpha(accent, 0.9));
        cairo_set_line_width(g, s * 0.035);
        cairo_arc(g, cx, cy, r, 0, 2 * M_PI);
        cairo_stroke(g);
    });
    // The focal point sits 0.4 r above the centre, so the face is lighter at the top. Its 0.95
    // opacity lets a little of the ring's glow show through.
    cairo_pattern_t* fill = cairo_pattern_create_radial(cx, cy - r * 0.4, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(fill, 0, 0.24, 0.20, 0.42, 0.95);
    cairo_pattern_add_color_stop_rgba(fill, 1, 0.07, 0.06, 0.16, 0.95);
    cairo_set_source(cr, fill);
    // The face is drawn after the ring and stops 0.02 s inside it, covering the glow's inner half
    // while leaving the ring's stroke visible.
    cairo_arc(cr, cx, cy, r - s * 0.02, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);
    // The lambda runs twice (blurred, then sharp), so it sets its own colours each time. The muted
    // cross switches to the accent colour after the white speaker.
    glow(c, 8, 1.2, [&](cairo_t* g) {
        cairo_set_source_rgb(g, 1, 1, 1);
        shape::speaker(g, cx - s * 0.06, cy, s * 0.42);
        cairo_fill(g);
        cairo_set_line_cap(g, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(g, s * 0.035);
        if (waves) {
            for (int i = 1; i <= 2; ++i) {
                // The two arcs span ±45° at radii 0.15 s and 0.23 s, centred just right of the
                // speaker.
                cairo_arc(g, cx - s * 0.02, cy, s * (0.07 + 0.08 * i), -M_PI / 4, M_PI / 4);
                cairo_stroke(g);
            }
        } else {
            setColor(g, accent);
            cairo_move_to(g, cx + s * 0.06, cy - s * 0.1);
            cairo_line_to(g, cx + s * 0.24, cy + s * 0.1);
            cairo_move_to(g, cx + s * 0.24, cy - s * 0.1);
            cairo_line_to(g, cx + s * 0.06, cy + s * 0.1);
            cairo_stroke(g);
        }
    });
}

void snowIcon(Canvas& c) {
    const double s = c.width(), cx = s / 2, cy = s / 2, r = s * 0.42;
    glow(c, 5, 1.2, [&](cairo_t* g) {
        setColor(g, hex("d8ecff"));
        cairo_set_line_cap(g, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(g, s * 0.065);
        for (int i = 0; i < 6; ++i) {
            // Six arms 60° apart, starting straight up; y is negated because Cairo's y grows
            // downwards. Each arm has two side branches at 60% of its length, ±45° and 0.3 r long,
            // and everything is stroked as one path.
            const double a = M_PI / 2 + M_PI * i / 3;
            const double ux = std::cos(a), uy = -std::sin(a);
            cairo_move_to(g, cx, cy);
            cairo_line_to(g, cx + r * ux, cy + r * uy);
            for (int b = -1; b <= 1; b += 2) {
                const double bx = cx + r * 0.6 * ux, by = cy + r * 0.6 * uy;
                const double ba = a + b * M_PI / 4;
                cairo_move_to(g, bx, by);
                cairo_line_to(g, bx + r * 0.3 * std::cos(ba), by - r * 0.3 * std::sin(ba));
            }
        }
        cairo_stroke(g);
    });
}

void sunIcon(Canvas& c) {
    const double s = c.width(), cx = s / 2, cy = s / 2;
    glow(c, 6, 1.4, [&](cairo_t* g) {
        setColor(g, hex("ffd36b"));
        cairo_arc(g, cx, cy, s * 0.19, 0, 2 * M_PI);
        cairo_fill(g);
        cairo_set_line_cap(g, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(g, s * 0.065);
        // Eight rays every 45°, running from 0.29 s to 0.43 s, outside the 0.19 s disc.
        for (int i = 0; i < 8; ++i) {
            const double a = M_PI * i / 4;
            cairo_move_to(g, cx + s * 0.29 * std::cos(a), cy + s * 0.29 * std::sin(a));
            cairo_line_to(g, cx + s * 0.43 * std::cos(a), cy + s * 0.43 * std::sin(a));
        }
        cairo_stroke(g);
    });
}

// A round signal lamp in a metal bezel; lit red or dark.
void lamp(Canvas& c, bool lit) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2, r = s * 0.3;
    // The red halo is drawn first so that it lies behind the bezel.
    if (lit) radialGlow(cr, cx, cy, s * 0.5, hex("ff2a2a", 0.75));
    // A light–dark–light vertical gradient on a disc 1.18 times the glass radius forms the metal
    // ring.
    cairo_pattern_t* bezel = cairo_pattern_create_linear(0, cy - r * 1.2, 0, cy + r * 1.2);
    cairo_pattern_add_color_stop_rgb(bezel, 0, 0.75, 0.75, 0.8);
    cairo_pattern_add_color_stop_rgb(bezel, 0.5, 0.3, 0.3, 0.35);
    cairo_pattern_add_color_stop_rgb(bezel, 1, 0.6, 0.6, 0.66);
    cairo_set_source(cr, bezel);
    cairo_arc(cr, cx, cy, r * 1.18, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(bezel);
    // The gradient's focal point is up and to the left, where the highlight also sits.
    cairo_pattern_t* glass = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.35, r * 0.05, cx, cy, r);
    if (lit) {
        cairo_pattern_add_color_stop_rgb(glass, 0, 1, 0.85, 0.8);
        cairo_pattern_add_color_stop_rgb(glass, 0.35, 1, 0.15, 0.12);
        cairo_pattern_add_color_stop_rgb(glass, 1, 0.55, 0, 0);
    } else {
        cairo_pattern_add_color_stop_rgb(glass, 0, 0.45, 0.3, 0.32);
        cairo_pattern_add_color_stop_rgb(glass, 0.4, 0.2, 0.08, 0.1);
        cairo_pattern_add_color_stop_rgb(glass, 1, 0.08, 0.03, 0.04);
    }
    cairo_set_source(cr, glass);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);
    // Highlight.
    cairo_save(cr);
    // The scale turns a unit circle into a 0.45 r by 0.22 r ellipse. Cairo stores the path in
    // device space, so restoring before the fill keeps the ellipse shape.
    cairo_translate(cr, cx - r * 0.25, cy - r * 0.45);
    cairo_scale(cr, r * 0.45, r * 0.22);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, lit ? 0.45 : 0.18);
    cairo_fill(cr);
}

void successImage(Canvas& c) {
    const double s = c.width(), cx = s / 2, cy = s / 2;
    const Rgba green = hex("5cf2a0");
    // A wide, faint green halo is drawn under the glowing ring and white check.
    radialGlow(c.cr(), cx, cy, s * 0.48, withAlpha(green, 0.35));
    glow(c, 12, 2, [&](cairo_t* g) {
        setColor(g, green);
        cairo_set_line_width(g, s * 0.05);
        cairo_arc(g, cx, cy, s * 0.36, 0, 2 * M_PI);
        cairo_stroke(g);
        cairo_set_line_cap(g, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(g, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(g, s * 0.075);
        cairo_set_source_rgb(g, 1, 1, 1);
        shape::check(g, cx, cy, s * 0.4);
        cairo_stroke(g);
    });
}

}  // namespace

std::vector<ImageSpec> meterImages() {
    // static keeps the array alive for the program. Each lambda copies its Theme, whose strings
    // are literals.
    static const Theme themes[] = {
        {"Title01", "#d8f474", "#0C7D0D", false},        {"Title02", "#eef6ff", "#ee44bd", false},
        {"Title03", "#ffffff", "#ff0000", false},        {"Title1RowRed", "#ffffff", "#ff0000", true},
        {"Title1RowYellow", "#ffffe6", "#e6e600", true}, {"Title1RowPurple", "#ebccff", "#9900ff", true},
    };
    std::vector<ImageSpec> out;
    // All six titles share the 750×180 size that meterTitle's proportions assume.
    for (const Theme& t : themes) out.push_back({t.name, 750, 180, [t](Canvas& c) { meterTitle(c, t); }});
    out.push_back({"btON", 180, 180, [](Canvas& c) { soundButton(c, true); }});
    out.push_back({"btOff01", 180, 180, [](Canvas& c) { soundButton(c, false); }});
    out.push_back({"snowIcon", 96, 96, snowIcon});
    out.push_back({"sunIcon", 96, 96, sunIcon});
    out.push_back({"lightRed251", 150, 150, [](Canvas& c) { lamp(c, true); }});
    out.push_back({"darkLight251", 150, 150, [](Canvas& c) { lamp(c, false); }});
    out.push_back({"success-image", 240, 240, successImage});
    return out;
}

}  // namespace gen
