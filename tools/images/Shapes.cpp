/*
 * Builds cairo paths for the generated images from a centre or top point and size arguments, so
 * one shape can serve a 75-pixel tab icon or a 450-pixel still. ghost, star, pentagram, speaker
 * and check only build a path, and the caller fills or strokes it. microphone and gear set their
 * own line state and stroke themselves. ghost leaves the context's fill rule at even-odd, so it
 * applies to the caller's next fill.
 */
#include <cmath>

#include "Images.h"

namespace gen::shape {

// The outline runs from the left of the head over the top, down the right side, back left along a
// three-wave hem and up again. sway moves only the lower corners and the hem. With w = 60, r is
// 30, each wave spans 20, and the hem goes from cx + 30 + sway to cx - 30 + sway.
void ghost(cairo_t* cr, double cx, double top, double w, double h, bool eyes, double sway) {
    const double r = w / 2;
    const double bottom = top + h;
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, top + r, r, M_PI, 2 * M_PI);
    // Right side flows down and slightly sideways.
    cairo_curve_to(cr, cx + r, top + r + h * 0.3, cx + r * 1.05 + sway, bottom - h * 0.25, cx + r + sway, bottom);
    // Scalloped hem: three waves back to the left.
    const int waves = 3;
    const double step = w / waves;
    for (int i = 0; i < waves; ++i) {
        const double x0 = cx + r + sway - i * step;
        const double x1 = x0 - step;
        // Negative dips put the control points above the bottom edge, so each wave arches upward.
        // Alternating depths keep the hem from looking regular.
        const double dip = (i % 2 == 0) ? -h * 0.11 : -h * 0.07;
        cairo_curve_to(cr, x0 - step * 0.25, bottom + dip, x1 + step * 0.25, bottom + dip, x1, bottom);
    }
    cairo_curve_to(cr, cx - r * 1.05 + sway, bottom - h * 0.25, cx - r, top + r + h * 0.3, cx - r, top + r);
    cairo_close_path(cr);
    if (eyes) {
        const double ey = top + r * 0.95;
        const double ew = w * 0.11;
        const double eh = w * 0.17;
        // The eyes and mouth run in the opposite direction to the body, and the even-odd rule set
        // below turns them into holes. Restoring the matrix does not undo an ellipse already
        // added, because cairo stores path points in device space.
        for (int s = -1; s <= 1; s += 2) {
            cairo_save(cr);
            cairo_translate(cr, cx + s * w * 0.18, ey);
            cairo_scale(cr, ew, eh);
            cairo_new_sub_path(cr);
            cairo_arc_negative(cr, 0, 0, 1, 0, -2 * M_PI);
            cairo_restore(cr);
        }
        // Mouth.
        cairo_save(cr);
        cairo_translate(cr, cx, ey + w * 0.27);
        cairo_scale(cr, w * 0.08, w * 0.11);
        cairo_new_sub_path(cr);
        cairo_arc_negative(cr, 0, 0, 1, 0, -2 * M_PI);
        cairo_restore(cr);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
}

void microphone(cairo_t* cr, double cx, double cy, double size, double lw) {
    const double capW = size * 0.36;
    const double capH = size * 0.56;
    const double capTop = cy - size * 0.5;
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    roundedRect(cr, cx - capW / 2, capTop, capW, capH, capW / 2);
    cairo_stroke(cr);
    // Grille lines.
    for (int i = 1; i <= 3; ++i) {
        const double y = capTop + capH * (0.2 + 0.15 * i);
        cairo_move_to(cr, cx - capW * 0.22, y);
        cairo_line_to(cr, cx + capW * 0.22, y);
    }
    cairo_set_line_width(cr, lw * 0.6);
    cairo_stroke(cr);
    cairo_set_line_width(cr, lw);
    // Holder arc, stem and foot.
    const double arcR = capW * 0.9;
    const double arcY = capTop + capH * 0.55;
    // arc_negative from pi down to 0 passes pi/2, which is below the centre in y-down space. The
    // holder is therefore a U under the capsule, and its lowest point, arcY + arcR, is where the
    // stem starts.
    cairo_arc_negative(cr, cx, arcY, arcR, M_PI, 0);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, arcY + arcR);
    cairo_line_to(cr, cx, cy + size * 0.42);
    cairo_move_to(cr, cx - size * 0.2, cy + size * 0.42);
    cairo_line_to(cr, cx + size * 0.2, cy + size * 0.42);
    cairo_stroke(cr);
}

void gear(cairo_t* cr, double cx, double cy, double radius, double lw) {
    const int teeth = 8;
    const double inner = radius * 0.78;
    cairo_new_sub_path(cr);
    // Each tooth adds four points: a flat top within 0.55 of a half-step on each side of a, then a
    // valley floor from 0.75 to 1.25 half-steps at the inner radius. With eight teeth a half-step
    // is 22.5 degrees. The first line_to after new_sub_path acts as a move.
    for (int i = 0; i < teeth; ++i) {
        const double a = 2 * M_PI * i / teeth;
        const double half = M_PI / teeth;
        const double t0 = a - half * 0.55, t1 = a + half * 0.55;
        const double v0 = a + half * 0.75, v1 = a + 2 * half - half * 0.75;
        cairo_line_to(cr, cx + radius * std::cos(t0), cy + radius * std::sin(t0));
        cairo_line_to(cr, cx + radius * std::cos(t1), cy + radius * std::sin(t1));
        cairo_line_to(cr, cx + inner * std::cos(v0), cy + inner * std::sin(v0));
        cairo_line_to(cr, cx + inner * std::cos(v1), cy + inner * std::sin(v1));
    }
    cairo_close_path(cr);
    cairo_set_line_width(cr, lw);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, radius * 0.32, 0, 2 * M_PI);
    cairo_stroke(cr);
}

void star(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation) {
    cairo_new_sub_path(cr);
    // Vertices alternate between the outer and inner radius every pi/points. Five points give ten
    // vertices 36 degrees apart, with the first on the outer radius at the rotation angle.
    for (int i = 0; i < points * 2; ++i) {
        const double a = rotation + M_PI * i / points;
        const double r = (i % 2 == 0) ? outer : inner;
        cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void pentagram(cairo_t* cr, double cx, double cy, double radius) {
    cairo_new_sub_path(cr);
    for (int i = 0; i <= 5; ++i) {
        // Stepping by two modulo five visits the corners in the order 0, 2, 4, 1, 3, 0, which
        // draws the crossing star. -pi/2 puts the first corner straight up.
        const double a = -M_PI / 2 + 2 * M_PI * ((i * 2) % 5) / 5;
        const double x = cx + radius * std::cos(a), y = cy + radius * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

void speaker(cairo_t* cr, double cx, double cy, double s) {
    cairo_move_to(cr, cx - s * 0.45, cy - s * 0.15);
    cairo_line_to(cr, cx - s * 0.25, cy - s * 0.15);
    cairo_line_to(cr, cx, cy - s * 0.38);
    cairo_line_to(cr, cx, cy + s * 0.38);
    cairo_line_to(cr, cx - s * 0.25, cy + s * 0.15);
    cairo_line_to(cr, cx - s * 0.45, cy + s * 0.15);
    cairo_close_path(cr);
}

void check(cairo_t* cr, double cx, double cy, double s) {
    // The tick is left open, so a stroke draws only its two segments.
    cairo_move_to(cr, cx - s * 0.42, cy + s * 0.02);
    cairo_line_to(cr, cx - s * 0.12, cy + s * 0.32);
    cairo_line_to(cr, cx + s * 0.45, cy - s * 0.3);
}

}  // namespace gen::shape
