// The talkers' and listening screens' looping animations. The screens play GIFs five times
// faster than their own timing, so the frame delays here are five times the wanted pace.
#include <cmath>

#include "Gif.h"
#include "Images.h"

namespace gen {
namespace {

const Rgba kViolet = hex("9d7bff");

void radarFrame(Canvas& c, int frame, int frames) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2, R = s * 0.48;
    // Frame 0 points the beam straight up (-π/2, since Cairo's y axis grows downwards), and each
    // frame turns it clockwise by 2π/frames. With 24 frames that is 15° a frame, so the frame
    // after the last would equal frame 0 and the loop closes.
    const double angle = -M_PI / 2 + 2 * M_PI * frame / frames;
    // Scope face.
    cairo_pattern_t* bg = cairo_pattern_create_radial(cx, cy, 0, cx, cy, R);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.13, 0.1, 0.3);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.05, 0.04, 0.12);
    cairo_set_source(cr, bg);
    cairo_arc(cr, cx, cy, R, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);
    // The clip keeps the sweep, grid, blips and beam inside the scope. It is restored before the
    // rim is stroked, so the rim is not cut.
    cairo_save(cr);
    cairo_arc(cr, cx, cy, R, 0, 2 * M_PI);
    cairo_clip(cr);
    // Trailing sweep: thin wedges fading behind the beam.
    const int trail = 40;
    for (int i = 0; i < trail; ++i) {
        // Wedge i covers a 1/40 slice of the quarter turn behind the beam, with i = 0 touching the
        // beam. a0 reaches 0.004 rad further, so neighbouring wedges overlap instead of only
        // meeting.
        const double a1 = angle - i * (M_PI / 2) / trail;
        const double a0 = a1 - (M_PI / 2) / trail - 0.004;
        // Opacity falls with the square of the distance behind the beam: 0.55 at i = 0, 0.1375 at
        // i = 20 and about 0.0003 at i = 39.
        setColor(cr, withAlpha(kViolet, 0.55 * std::pow(1.0 - static_cast<double>(i) / trail, 2)));
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, R, a0, a1);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    // Grid.
    setColor(cr, withAlpha(kViolet, 0.6));
    cairo_set_line_width(cr, s * 0.006);
    for (int i = 1; i <= 3; ++i) {
        // The rings sit at R/3.5, 2R/3.5 and 3R/3.5, so the outermost (about 0.86 R) stays clear
        // of the rim.
        cairo_arc(cr, cx, cy, R * i / 3.5, 0, 2 * M_PI);
        cairo_stroke(cr);
    }
    cairo_move_to(cr, cx - R, cy);
    cairo_line_to(cr, cx + R, cy);
    cairo_move_to(cr, cx, cy - R);
    cairo_line_to(cr, cx, cy + R);
    cairo_stroke(cr);
    // Blips light up when the beam passes and fade over the following turn.
    const double blips[][2] = {{0.6, 0.55}, {2.1, 0.3}, {3.4, 0.75}, {4.6, 0.45}, {5.5, 0.8}};
    for (const auto& b : blips) {
        const double ba = -M_PI / 2 + b[0];
        // Adding 4π keeps the fmod argument positive (angle - ba is never below -5.5), so since
        // always lands in [0, 2π).
        double since = std::fmod(angle - ba + 4 * M_PI, 2 * M_PI);  // radians since the beam passed
        // The fade is cubic: 1 just after the beam passes, 0.125 half a turn later. Blips more
        // than about 0.63 of a turn behind (strength under 0.05) are skipped.
        const double strength = std::pow(1.0 - since / (2 * M_PI), 3);
        if (strength < 0.05) continue;
        const double bx = cx + R * b[1] * std::cos(ba), by = cy + R * b[1] * std::sin(ba);
        radialGlow(cr, bx, by, s * 0.06, Rgba{0.85, 0.8, 1, strength});
        cairo_set_source_rgba(cr, 1, 1, 1, strength);
        cairo_arc(cr, bx, by, s * 0.012, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    // The beam.
    cairo_set_source_rgba(cr, 0.9, 0.85, 1, 0.95);
    cairo_set_line_width(cr, s * 0.012);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx + R * std::cos(angle), cy + R * std::sin(angle));
    cairo_stroke(cr);
    cairo_restore(cr);
    setColor(cr, kViolet);
    cairo_set_line_width(cr, s * 0.02);
    cairo_arc(cr, cx, cy, R - s * 0.01, 0, 2 * M_PI);
    cairo_stroke(cr);
}

void microFrame(Canvas& c, int frame, int frames) {
    cairo_t* cr = c.cr();
    const double s = c.width(), cx = s / 2, cy = s / 2, R = s * 0.48;
    cairo_pattern_t* bg = cairo_pattern_create_radial(cx, cy, 0, cx, cy, R);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.16, 0.12, 0.34);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.06, 0.05, 0.14);
    cairo_set_source(cr, bg);
    cairo_arc(cr, cx, cy, R, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);
    // Rings travelling outwards.
    for (int k = 0; k < 3; ++k) {
        // The three rings are a third of a cycle apart. t runs from 0 to 1 over the loop, taking
        // the radius from 0.3 R to 0.92 R while opacity drops from 0.9 to 0 and the line thins. At
        // frame 4 of 16 the k = 1 ring has t ≈ 0.58 and radius ≈ 0.66 R.
        const double t = std::fmod(static_cast<double>(frame) / frames + k / 3.0, 1.0);
        const double r = R * (0.3 + 0.62 * t);
        setColor(cr, withAlpha(kViolet, 0.9 * (1 - t)));
        cairo_set_line_width(cr, s * (0.025 - 0.015 * t));
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_stroke(cr);
    }
    // The glow strength is 1 at frame 0 and 0 halfway through, at frame 8 of 16.
    const double pulse = 0.5 + 0.5 * std::cos(2 * M_PI * frame / frames);
    radialGlow(cr, cx, cy, R * 0.55, Rgba{0.62, 0.48, 1, 0.25 + 0.35 * pulse});
    cairo_set_source_rgb(cr, 0.95, 0.93, 1);
    shape::microphone(cr, cx, cy, s * 0.5, s * 0.035);
}

}  // namespace

// Each lambda repeats its spec's frame count (24, 16). The two must match, or the last frame would
// not lead back into the first.
std::vector<GifSpec> animatedImages() {
    return {
        {"radarResized", 200, 200, 24, 60, [](Canvas& c, int f) { radarFrame(c, f, 24); }},
        {"microResized", 200, 200, 16, 40, [](Canvas& c, int f) { microFrame(c, f, 16); }},
    };
}

}  // namespace gen
