// The talker screens' pictures (choice squares, red light, radar and microphone stills)
// and the spirit box's ghosts, buttons and information picture.
#include <cmath>
#include <cstdio>

#include "Images.h"

namespace gen {
namespace {

const Rgba kViolet = hex("9d7bff");
// The left square and its arrow use cyan, the right ones pink.
const Rgba kNeonPink = hex("ff4fd8");
const Rgba kNeonCyan = hex("4fe3ff");

// The red light: a beacon whose brightness pulses over the eight frames.
void redLight(Canvas& c, int frame) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2, r = s * 0.26;
    // level is 1 at frame 0, 0.5 at frames 2 and 6, and 0 at frame 4, so the looping sequence
    // fades down and back up smoothly. The halo's alpha follows it from 0.25 to 0.8.
    const double level = 0.5 + 0.5 * std::cos(2 * M_PI * frame / 8.0);  // frame 0 brightest
    radialGlow(cr, cx, cy, s * 0.5, hex("ff1a1a", 0.25 + 0.55 * level));
    // The gradient's inner circle sits up and left of centre, which puts the glass's hot spot
    // off-centre.
    cairo_pattern_t* glass = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.35, r * 0.05, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(glass, 0, 1, 0.55 + 0.4 * level, 0.5 + 0.4 * level);
    cairo_pattern_add_color_stop_rgb(glass, 0.4, 0.45 + 0.55 * level, 0.05 + 0.1 * level, 0.05);
    cairo_pattern_add_color_stop_rgb(glass, 1, 0.25 + 0.35 * level, 0, 0);
    cairo_set_source(cr, glass);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);
    cairo_set_source_rgba(cr, 0.8, 0.8, 0.85, 0.9);
    cairo_set_line_width(cr, s * 0.03);
    cairo_arc(cr, cx, cy, r + s * 0.02, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The highlight is built under a scale and the matrix is restored before the fill. The path
    // keeps its elliptical shape while the fill uses the normal matrix.
    cairo_save(cr);
    cairo_translate(cr, cx - r * 0.25, cy - r * 0.45);
    cairo_scale(cr, r * 0.42, r * 0.2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.2 + 0.3 * level);
    cairo_fill(cr);
}

void choiceSquare(Canvas& c, bool left, bool selected) {
    cairo_t* cr = c.cr();
    // The inset m (8% of the side) is shared by the fill and the glowing outline, so the two line
    // up.
    const double s = c.width(), m = s * 0.08;
    const Rgba neon = left ? kNeonCyan : kNeonPink;
    // A selected square gets a gradient from the neon colour at 0.38 alpha to dark blue. An
    // unselected one gets a flat dark fill.
    if (selected) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, m, 0, s - m);
        cairo_pattern_add_color_stop_rgba(p, 0, neon.r, neon.g, neon.b, 0.38);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.1, 0.1, 0.27, 0.85);
        cairo_set_source(cr, p);
        roundedRect(cr, m, m, s - 2 * m, s - 2 * m, s * 0.08);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    } else {
        cairo_set_source_rgba(cr, 0.06, 0.06, 0.16, 0.75);
        roundedRect(cr, m, m, s - 2 * m, s - 2 * m, s * 0.08);
        cairo_fill(cr);
    }
    // When selected, the outline gets larger glow arguments and a thicker line (2.2% of the side
    // instead of 1.6%).
    glow(c, selected ? 22 : 14, selected ? 3 : 2, [&](cairo_t* g) {
        setColor(g, neon);
        cairo_set_line_width(g, s * (selected ? 0.022 : 0.016));
        roundedRect(g, m, m, s - 2 * m, s - 2 * m, s * 0.08);
        cairo_stroke(g);
    });
    glow(c, 10, 1.5, [&](cairo_t* g) {
        cairo_set_source_rgba(g, 1, 1, 1, selected ? 1 : 0.85);
        if (left) {
            shape::ghost(g, s / 2, s * 0.22, s * 0.3, s * 0.36);
            cairo_fill(g);
        } else {
            TextStyle q;
            q.family = "DejaVu Serif";
            q.bold = true;
            q.pixelSize = s * 0.36;
            drawText(g, "?", q, s / 2, s * 0.4);
        }
        TextStyle label;
        label.bold = true;
        label.pixelSize = s * 0.085;
        label.letterSpacing = s * 0.012;
        setColor(g, selected ? Rgba{1, 1, 1, 1} : neon);
        // The label passes through fitted with 76% of the side as the limit. It is white when
        // selected and neon otherwise.
        drawText(g, left ? "SPIRIT SESSION" : "ASK THE SPIRITS",
                 fitted(g, left ? "SPIRIT SESSION" : "ASK THE SPIRITS", label, s * 0.76), s / 2, s * 0.76);
    });
}

void radarScope(Canvas& c) {
    cairo_t* cr = c.cr();
    // R is 46% of the side: 207 px on 450, so the four rings sit 51.75 px apart.
    const double s = c.width(), cx = s / 2, cy = s / 2, R = s * 0.46;
    cairo_pattern_t* bg = cairo_pattern_create_radial(cx, cy, 0, cx, cy, R);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.12, 0.09, 0.28);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.04, 0.03, 0.1);
    cairo_set_source(cr, bg);
    cairo_arc(cr, cx, cy, R, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);
    glow(c, 8, 1.5, [&](cairo_t* g) {
        setColor(g, withAlpha(kViolet, 0.8));
        cairo_set_line_width(g, s * 0.006);
        for (int i = 1; i <= 4; ++i) {
            cairo_arc(g, cx, cy, R * i / 4.0, 0, 2 * M_PI);
            cairo_stroke(g);
        }
        cairo_move_to(g, cx - R, cy);
        cairo_line_to(g, cx + R, cy);
        cairo_move_to(g, cx, cy - R);
        cairo_line_to(g, cx, cy + R);
        cairo_stroke(g);
        cairo_set_line_width(g, s * 0.012);
        cairo_arc(g, cx, cy, R, 0, 2 * M_PI);
        cairo_stroke(g);
    });
    cairo_set_source_rgba(cr, kViolet.r, kViolet.g, kViolet.b, 0.5);
    cairo_arc(cr, cx, cy, s * 0.015, 0, 2 * M_PI);
    cairo_fill(cr);
}

void microphoneStill(Canvas& c) {
    const double s = c.width();
    radialGlow(c.cr(), s / 2, s / 2, s * 0.45, withAlpha(hex("5a3fc0"), 0.45));
    // shape::microphone strokes itself, so the lambda only sets the colour.
    glow(c, 14, 2, [&](cairo_t* g) {
        cairo_set_source_rgb(g, 0.93, 0.9, 1);
        shape::microphone(g, s / 2, s / 2, s * 0.6, s * 0.03);
    });
}

// A soft, half-seen figure. Styles vary with `n` so the eighteen ghosts differ.
void ghostFigure(Canvas& c, int n) {
    cairo_t* cr = c.cr();
    // Seeding from n makes each figure the same on every run and distinct from the others. kind
    // cycles through six styles, so n from 0 to 17 uses each style three times.
    Rng rng(0x9057ULL * static_cast<std::uint64_t>(n + 1));
    const double w = c.width(), h = c.height();
    const int kind = n % 6;
    // Everything random is drawn up front: the figure is drawn twice and must match itself.
    const double tint = rng.range(0.85, 1.0);
    const double sway = rng.range(-0.08, 0.08) * w;
    const double tilt = rng.range(-0.12, 0.12);
    const double scale = rng.range(0.82, 1.0);
    const bool mirror = rng.unit() < 0.5;
    const double handTurn = rng.range(-0.25, 0.25);
    auto body = [&](cairo_t* g) {
        // Tilt, scale and mirror pivot on the bottom centre, so the figure stays on the bottom
        // edge. body has no save/restore and relies on each call getting a fresh canvas context.
        cairo_translate(g, w / 2, h);
        cairo_rotate(g, tilt);
        cairo_scale(g, mirror ? -scale : scale, scale);
        cairo_translate(g, -w / 2, -h);
        // The gradient fades to alpha 0 at the bottom, so the figure dissolves toward its base.
        // Some cases then switch to a dark source for the hood, the eyes or the whole silhouette.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, h * 0.1, 0, h);
        cairo_pattern_add_color_stop_rgba(p, 0, tint, tint, 1, 0.95);
        cairo_pattern_add_color_stop_rgba(p, 0.6, tint * 0.85, tint * 0.88, 1, 0.6);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.8, 0.82, 1, 0);
        cairo_set_source(g, p);
        switch (kind) {
            case 0:  // sheet ghost
                shape::ghost(g, w / 2, h * 0.12, w * 0.62, h * 0.72, true, sway);
                cairo_fill(g);
                break;
            case 1: {  // hooded figure
                cairo_move_to(g, w * 0.5, h * 0.06);
                cairo_curve_to(g, w * 0.85, h * 0.08, w * 0.8, h * 0.4, w * 0.9 + sway, h * 0.98);
                cairo_line_to(g, w * 0.1 + sway, h * 0.98);
                cairo_curve_to(g, w * 0.2, h * 0.4, w * 0.15, h * 0.08, w * 0.5, h * 0.06);
                cairo_close_path(g);
                cairo_fill(g);
                cairo_set_source_rgba(g, 0.05, 0.04, 0.12, 0.85);
                cairo_save(g);
                cairo_translate(g, w * 0.5, h * 0.22);
                cairo_scale(g, w * 0.17, h * 0.11);
                cairo_arc(g, 0, 0, 1, 0, 2 * M_PI);
                cairo_restore(g);
                cairo_fill(g);
                break;
            }
            case 2: {  // lady in a long dress
                cairo_arc(g, w * 0.5, h * 0.14, w * 0.12, 0, 2 * M_PI);
                cairo_fill(g);
                cairo_move_to(g, w * 0.42, h * 0.24);
                cairo_line_to(g, w * 0.58, h * 0.24);
                cairo_curve_to(g, w * 0.62, h * 0.45, w * 0.8, h * 0.7, w * 0.88 + sway, h * 0.98);
                cairo_line_to(g, w * 0.12 + sway, h * 0.98);
                cairo_curve_to(g, w * 0.2, h * 0.7, w * 0.38, h * 0.45, w * 0.42, h * 0.24);
                cairo_close_path(g);
                cairo_fill(g);
                break;
            }
            case 3: {  // a face in the noise
                cairo_save(g);
                cairo_translate(g, w / 2, h * 0.38);
                cairo_scale(g, w * 0.36, h * 0.3);
                cairo_arc(g, 0, 0, 1, 0, 2 * M_PI);
                cairo_restore(g);
                cairo_fill(g);
                cairo_set_source_rgba(g, 0.03, 0.02, 0.08, 0.9);
                for (int s = -1; s <= 1; s += 2) {
                    cairo_save(g);
                    cairo_translate(g, w / 2 + s * w * 0.13, h * 0.33);
                    cairo_scale(g, w * 0.07, h * 0.06);
                    cairo_arc(g, 0, 0, 1, 0, 2 * M_PI);
                    cairo_restore(g);
                    cairo_fill(g);
                }
                cairo_save(g);
                cairo_translate(g, w / 2, h * 0.5);
                cairo_scale(g, w * 0.06, h * 0.07);
                cairo_arc(g, 0, 0, 1, 0, 2 * M_PI);
                cairo_restore(g);
                cairo_fill(g);
                break;
            }
            case 4: {  // a reaching hand
                // The hand is drawn in a frame at the wrist, (0.5w, 0.95h), turned by handTurn.
                // Negative y runs up the palm.
                cairo_translate(g, w * 0.5, h * 0.95);
                cairo_rotate(g, handTurn);
                roundedRect(g, -w * 0.14, -h * 0.5, w * 0.28, h * 0.5, w * 0.1);
                cairo_fill(g);
                for (int f = 0; f < 4; ++f) {
                    const double fx = -w * 0.13 + f * w * 0.085;
                    // Finger tops lie at h(0.78 - 0.04|f - 1.5|): 0.76h for the two middle fingers
                    // and 0.72h for the outer ones.
                    roundedRect(g, fx, -h * (0.78 - 0.04 * std::abs(f - 1.5)), w * 0.07, h * 0.32, w * 0.035);
                    cairo_fill(g);
                }
                cairo_save(g);
                cairo_translate(g, w * 0.12, -h * 0.3);
                cairo_rotate(g, -0.7);
                roundedRect(g, 0, -w * 0.035, w * 0.2, w * 0.07, w * 0.035);
                cairo_fill(g);
                cairo_restore(g);
                break;
            }
            default: {  // shadow person: a dark silhouette with a pale rim
                // The silhouette drops the gradient for a near-black source, and its body sways
                // only 30% as far.
                cairo_set_source_rgba(g, 0.03, 0.02, 0.07, 0.95);
                cairo_arc(g, w * 0.5, h * 0.14, w * 0.13, 0, 2 * M_PI);
                cairo_fill(g);
                roundedRect(g, w * 0.27 + sway * 0.3, h * 0.27, w * 0.46, h * 0.72, w * 0.15);
                cairo_fill(g);
                break;
            }
        }
        cairo_pattern_destroy(p);
    };
    // Drawn twice: a wide blurred haze, then the figure itself slightly softened.
    {
        // The haze blur is 8% of the width (about 21 px on 260 px). The haze is painted at 0.9 for
        // the shadow person and 0.8 otherwise, then the sharper copy with a 1.2% blur goes over
        // it.
        Canvas haze(c.width(), c.height());
        body(haze.cr());
        blur(haze.surface(), w * 0.08);
        cairo_set_source_surface(cr, haze.surface(), 0, 0);
        cairo_paint_with_alpha(cr, kind == 5 ? 0.9 : 0.8);
    }
    Canvas figure(c.width(), c.height());
    body(figure.cr());
    blur(figure.surface(), w * 0.012);
    cairo_set_source_surface(cr, figure.surface(), 0, 0);
    cairo_paint_with_alpha(cr, 0.85);
}

// On uses the teal accent with a background glow. Off uses red, with no background glow and a
// dimmer outline.
void powerButton(Canvas& c, bool on) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2, r = s * 0.38;
    const Rgba accent = on ? hex("5cf2c8") : hex("ff4f6d");
    if (on) radialGlow(cr, cx, cy, s * 0.5, withAlpha(accent, 0.35));
    cairo_pattern_t* face = cairo_pattern_create_radial(cx, cy - r * 0.5, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(face, 0, 0.22, 0.2, 0.36);
    cairo_pattern_add_color_stop_rgb(face, 1, 0.06, 0.05, 0.13);
    cairo_set_source(cr, face);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    glow(c, on ? 14 : 6, on ? 2.5 : 1, [&](cairo_t* g) {
        setColor(g, withAlpha(accent, on ? 1 : 0.75));
        cairo_set_line_width(g, s * 0.03);
        cairo_arc(g, cx, cy, r, 0, 2 * M_PI);
        cairo_stroke(g);
        cairo_set_line_cap(g, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(g, s * 0.055);
        // The arc stops 0.7 rad on each side of straight up, leaving a 1.4-rad gap. The stem
        // passes through that gap from 0.62r above the centre to nearly the centre.
        cairo_arc(g, cx, cy + s * 0.01, r * 0.5, -M_PI / 2 + 0.7, -M_PI / 2 - 0.7 + 2 * M_PI);
        cairo_stroke(g);
        cairo_move_to(g, cx, cy - r * 0.62);
        cairo_line_to(g, cx, cy - r * 0.05);
        cairo_stroke(g);
    });
}

void metalPentagram(Canvas& c) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2, R = s * 0.44;
    radialGlow(cr, cx, cy, s * 0.5, hex("7a5cff", 0.3));
    // cairo_set_source takes its own reference, so the pattern outlives the destroy and stays the
    // source until it is replaced.
    auto metal = [&](cairo_t* g) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - R, s, cy + R);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.95, 0.95, 1);
        cairo_pattern_add_color_stop_rgb(p, 0.35, 0.55, 0.56, 0.62);
        cairo_pattern_add_color_stop_rgb(p, 0.55, 0.92, 0.92, 0.96);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.4, 0.41, 0.48);
        cairo_set_source(g, p);
        cairo_pattern_destroy(p);
    };
    // Drop shadow.
    {
        // The ring and star are repeated 4 px right and 6 px down on a separate canvas, blurred
        // and painted first, so the metal lies over its shadow.
        Canvas shadow(c.width(), c.height());
        cairo_t* g = shadow.cr();
        cairo_set_source_rgba(g, 0, 0, 0, 0.8);
        cairo_set_line_width(g, s * 0.05);
        cairo_arc(g, cx + 4, cy + 6, R * 0.92, 0, 2 * M_PI);
        cairo_stroke(g);
        shape::pentagram(g, cx + 4, cy + 6, R * 0.9);
        cairo_set_line_width(g, s * 0.04);
        cairo_stroke(g);
        blur(shadow.surface(), 8);
        cairo_set_source_surface(cr, shadow.surface(), 0, 0);
        cairo_paint(cr);
    }
    metal(cr);
    cairo_set_line_width(cr, s * 0.05);
    cairo_arc(cr, cx, cy, R * 0.92, 0, 2 * M_PI);
    cairo_stroke(cr);
    metal(cr);
    // Bevel joins keep the star's sharp points from growing long miter spikes.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
    shape::pentagram(cr, cx, cy, R * 0.9);
    cairo_set_line_width(cr, s * 0.04);
    cairo_stroke(cr);
    // Engraved edge.
    cairo_set_source_rgba(cr, 0.15, 0.15, 0.2, 0.6);
    cairo_set_line_width(cr, s * 0.006);
    cairo_arc(cr, cx, cy, R * 0.92 - s * 0.025, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, R * 0.92 + s * 0.025, 0, 2 * M_PI);
    cairo_stroke(cr);
}

// Pads with a zero to at least two digits: 7 gives 07, and 18 stays 18.
std::string twoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The chooser's neon arrow, pointing up at a square.
void neonArrow(Canvas& c, const Rgba& neon) {
    const double w = c.width(), h = c.height();
    // The shaft runs from 88% to 15% of the height, and the chevron's tip is at 12%. On 90 by 150
    // the line is 10.8 px wide.
    glow(c, 10, 2, [&](cairo_t* g) {
        setColor(g, neon);
        cairo_set_line_width(g, w * 0.12);
        cairo_set_line_cap(g, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(g, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(g, w / 2, h * 0.88);
        cairo_line_to(g, w / 2, h * 0.15);
        cairo_move_to(g, w * 0.2, h * 0.4);
        cairo_line_to(g, w / 2, h * 0.12);
        cairo_line_to(g, w * 0.8, h * 0.4);
        cairo_stroke(g);
    });
}

// The pencil over the question talker's square.
void neonPencil(Canvas& c) {
    cairo_t* cr = c.cr();
    const double s = c.width();
    // cr and glow's context g are separate, so each sets up the centre shift and 45-degree turn.
    // The body spans -len/2 to len/4 and the tip len/4 to len/2. At 120 px, len is 96 and wid is
    // 21.6.
    cairo_save(cr);
    cairo_translate(cr, s / 2, s / 2);
    cairo_rotate(cr, M_PI / 4);
    const double len = s * 0.8, wid = s * 0.18;
    glow(c, 8, 2, [&](cairo_t* g) {
        cairo_save(g);
        cairo_translate(g, s / 2, s / 2);
        cairo_rotate(g, M_PI / 4);
        setColor(g, kNeonPink);
        cairo_set_line_width(g, s * 0.05);
        cairo_rectangle(g, -wid / 2, -len / 2, wid, len * 0.75);
        cairo_move_to(g, -wid / 2, len * 0.25);
        cairo_line_to(g, 0, len / 2);
        cairo_line_to(g, wid / 2, len * 0.25);
        cairo_stroke(g);
        cairo_restore(g);
    });
    // The translucent fill covers the body rectangle only, not the tip.
    setColor(cr, withAlpha(kViolet, 0.5));
    cairo_rectangle(cr, -wid / 2, -len / 2, wid, len * 0.75);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

std::vector<ImageSpec> talkImages() {
    std::vector<ImageSpec> out;
    for (int i = 1; i <= 8; ++i)
        out.push_back({"topRojo0" + std::to_string(i), 120, 120, [i](Canvas& c) { redLight(c, i - 1); }});
    out.push_back({"StaticRadar", 450, 450, radarScope});
    out.push_back({"StaticMicro", 450, 450, microphoneStill});
    out.push_back({"SquareButtonTextLeft", 450, 450, [](Canvas& c) { choiceSquare(c, true, false); }});
    out.push_back({"SquareButtonTextRight", 450, 450, [](Canvas& c) { choiceSquare(c, false, false); }});
    out.push_back({"imgSquareLeftSelected", 450, 450, [](Canvas& c) { choiceSquare(c, true, true); }});
    out.push_back({"imgSquareRightSelected", 450, 450, [](Canvas& c) { choiceSquare(c, false, true); }});
    out.push_back({"neonArrowLeft", 90, 150, [](Canvas& c) { neonArrow(c, kNeonCyan); }});
    out.push_back({"neonArrowRight", 90, 150, [](Canvas& c) { neonArrow(c, kNeonPink); }});
    out.push_back({"neonPencil", 120, 120, neonPencil});
    return out;
}

std::vector<ImageSpec> spiritImages() {
    std::vector<ImageSpec> out;
    // Passing n - 1 runs kind through 0 to 5 three times across ghost01 to ghost18.
    for (int n = 1; n <= 18; ++n)
        out.push_back({"ghost" + twoDigits(n), 260, 390, [n](Canvas& c) { ghostFigure(c, n - 1); }});
    out.push_back({"buttonOn2", 240, 240, [](Canvas& c) { powerButton(c, true); }});
    out.push_back({"buttonOff2", 240, 240, [](Canvas& c) { powerButton(c, false); }});
    out.push_back({"penta1-Metal", 240, 240, metalPentagram});
    return out;
}

}  // namespace gen
