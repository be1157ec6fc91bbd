// Splash screen pictures and the tab bar's icons.
#include <cmath>

#include "Images.h"

namespace gen {
namespace {

const Rgba kViolet = hex("9d7bff");
const Rgba kMist = hex("e6e0ff");

// Layers are painted from the bottom up: background glow, rings and ticks, sweep wedge, then
// ghost. All sizes derive from R, which is 46% of the width (276 px on 600).
void splashCentre(Canvas& c) {
    cairo_t* cr = c.cr();
    const double cx = c.width() / 2.0, cy = c.height() / 2.0, R = c.width() * 0.46;
    radialGlow(cr, cx, cy, R, withAlpha(hex("5a3fc0"), 0.55));
    // Detector rings with tick marks.
    glow(c, 14, 2, [&](cairo_t* g) {
        setColor(g, withAlpha(kViolet, 0.9));
        for (int i = 1; i <= 3; ++i) {
            cairo_set_line_width(g, i == 3 ? 5 : 3);
            cairo_arc(g, cx, cy, R * (0.42 + 0.18 * i), 0, 2 * M_PI);
            cairo_stroke(g);
        }
        cairo_set_line_width(g, 3);
        // There are 72 ticks, one every 5 degrees. Every sixth one (every 30 degrees) reaches in
        // to 0.88R instead of 0.92R. All ticks share one path and one stroke.
        for (int i = 0; i < 72; ++i) {
            const double a = 2 * M_PI * i / 72;
            const double r0 = R * 0.96, r1 = R * ((i % 6 == 0) ? 0.88 : 0.92);
            cairo_move_to(g, cx + r0 * std::cos(a), cy + r0 * std::sin(a));
            cairo_line_to(g, cx + r1 * std::cos(a), cy + r1 * std::sin(a));
        }
        cairo_stroke(g);
    });
    // A sweep wedge.
    cairo_pattern_t* sweep = cairo_pattern_create_linear(cx, cy, cx + R * 0.8, cy - R * 0.8);
    cairo_pattern_add_color_stop_rgba(sweep, 0, 0.62, 0.48, 1.0, 0.0);
    cairo_pattern_add_color_stop_rgba(sweep, 1, 0.62, 0.48, 1.0, 0.35);
    cairo_set_source(cr, sweep);
    // Starting at the centre makes the arc add a radius line, which closes a pie slice from
    // straight up (-pi/2) to 45 degrees to its right. The gradient fades from transparent at the
    // centre to 0.35 alpha toward the upper right.
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, R * 0.96, -M_PI / 2, -M_PI / 4);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(sweep);
    // The ghost.
    glow(c, 26, 2.5, [&](cairo_t* g) {
        // The gradient spans cy - 0.45R to cy + 0.5R. This covers the ghost from its top at cy -
        // 0.45R to its hem at cy + 0.47R, fading from near-opaque white to translucent mist.
        cairo_pattern_t* body = cairo_pattern_create_linear(0, cy - R * 0.45, 0, cy + R * 0.5);
        cairo_pattern_add_color_stop_rgba(body, 0, 1, 1, 1, 0.98);
        cairo_pattern_add_color_stop_rgba(body, 1, kMist.r, kMist.g, kMist.b, 0.55);
        cairo_set_source(g, body);
        shape::ghost(g, cx, cy - R * 0.45, R * 0.62, R * 0.92);
        cairo_fill(g);
        cairo_pattern_destroy(body);
    });
}

void splashTitle(Canvas& c, const std::string& title, const std::string& subtitle, const TextStyle& titleStyle) {
    cairo_t* cr = c.cr();
    const double cx = c.width() / 2.0;
    // The title's gradient runs from 20% to 65% of the height around its anchor at 40%. Its style
    // passes through fitted with 90% of the canvas width as the limit.
    glow(c, 18, 2.5, [&](cairo_t* g) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, c.height() * 0.2, 0, c.height() * 0.65);
        cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.78, 0.70, 1.0);
        cairo_set_source(g, p);
        drawText(g, title, fitted(g, title, titleStyle, c.width() * 0.9), cx, c.height() * 0.40);
        cairo_pattern_destroy(p);
    });
    // The subtitle scales with the canvas height: on 270 px it is 35.1 px type with 13.5 px
    // spacing.
    TextStyle sub;
    sub.pixelSize = c.height() * 0.13;
    sub.letterSpacing = c.height() * 0.05;
    setColor(cr, withAlpha(kViolet, 0.95));
    const double w = drawText(cr, subtitle, sub, cx, c.height() * 0.82);
    cairo_set_line_width(cr, 2);
    // drawText's result is used as the subtitle width for placing one fading rule on each side.
    // Each rule starts 40 px past the text and runs 90 px. For a 400-px subtitle at cx 480, the
    // rules run from 240 to 150 and from 720 to 810.
    for (int s = -1; s <= 1; s += 2) {
        const double x0 = cx + s * (w / 2 + 40), x1 = cx + s * (w / 2 + 130);
        cairo_pattern_t* p = cairo_pattern_create_linear(x0, 0, x1, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, kViolet.r, kViolet.g, kViolet.b, 0.9);
        cairo_pattern_add_color_stop_rgba(p, 1, kViolet.r, kViolet.g, kViolet.b, 0);
        cairo_set_source(cr, p);
        cairo_move_to(cr, x0, c.height() * 0.82);
        cairo_line_to(cr, x1, c.height() * 0.82);
        cairo_stroke(cr);
        cairo_pattern_destroy(p);
    }
}

// Tab icons are white line drawings on transparent ground (the tab bar tints them).
void tabIcon(Canvas& c, const std::function<void(cairo_t*, double s)>& draw) {
    // Sets the stroke state every icon shares: white source, round caps and joins, and a width of
    // 7% of the side (5.25 px at 75 px). The icon receives the width as s, so icons assume a
    // square canvas.
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, c.width() * 0.07);
    draw(cr, c.width());
}

void tabEmf(cairo_t* cr, double s) {
    // The dial arc spans 1.05pi to 1.95pi, the upper half in y-down space. It is centred low, at
    // 0.62s.
    const double cx = s / 2, cy = s * 0.62, r = s * 0.38;
    cairo_arc(cr, cx, cy, r, M_PI * 1.05, M_PI * 1.95);
    cairo_stroke(cr);
    // Five scale marks run from 1.1pi to 1.9pi, one every 0.2pi, between 62% and 78% of the
    // radius.
    for (int i = 0; i <= 4; ++i) {
        const double a = M_PI * (1.1 + 0.2 * i);
        cairo_move_to(cr, cx + r * 0.78 * std::cos(a), cy + r * 0.78 * std::sin(a));
        cairo_line_to(cr, cx + r * 0.62 * std::cos(a), cy + r * 0.62 * std::sin(a));
    }
    cairo_stroke(cr);
    const double a = M_PI * 1.7;
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx + r * 0.85 * std::cos(a), cy + r * 0.85 * std::sin(a));
    cairo_stroke(cr);
    // The stroke above cleared the path, so the hub arc starts without a line joining it from the
    // needle tip.
    cairo_arc(cr, cx, cy, s * 0.06, 0, 2 * M_PI);
    cairo_fill(cr);
}

void tabTalk(cairo_t* cr, double s) {
    // Speech bubble with a ghost's wavy voice inside.
    roundedRect(cr, s * 0.1, s * 0.14, s * 0.8, s * 0.56, s * 0.16);
    cairo_stroke(cr);
    cairo_move_to(cr, s * 0.3, s * 0.7);
    cairo_line_to(cr, s * 0.24, s * 0.88);
    cairo_line_to(cr, s * 0.46, s * 0.7);
    cairo_stroke(cr);
    cairo_move_to(cr, s * 0.26, s * 0.42);
    for (int i = 1; i <= 8; ++i) {
        const double x = s * (0.26 + 0.06 * i);
        // The amplitude factor 1 - |i - 4| / 5 is 1 at the fourth point, 0.4 at the first and 0.2
        // at the last, so the wave swells in the middle.
        const double y = s * 0.42 + std::sin(i * 1.6) * s * 0.09 * (1 - std::abs(i - 4) / 5.0);
        cairo_line_to(cr, x, y);
    }
    cairo_set_line_width(cr, s * 0.05);
    cairo_stroke(cr);
}

void tabEvp(cairo_t* cr, double s) {
    shape::microphone(cr, s / 2, s / 2, s * 0.82, s * 0.07);
}

void tabReadings(cairo_t* cr, double s) {
    // Two tarot cards fanned, a star on the front one.
    cairo_save(cr);
    cairo_translate(cr, s * 0.42, s * 0.52);
    cairo_rotate(cr, -0.22);
    roundedRect(cr, -s * 0.2, -s * 0.32, s * 0.4, s * 0.62, s * 0.06);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, s * 0.58, s * 0.5);
    cairo_rotate(cr, 0.18);
    roundedRect(cr, -s * 0.2, -s * 0.32, s * 0.4, s * 0.62, s * 0.06);
    // Filling the front card with CLEAR erases the back card's outline beneath it, so the front
    // card looks solid on the transparent ground. OVER is restored before its outline and star are
    // drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill_preserve(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_stroke(cr);
    shape::star(cr, 0, 0, s * 0.13, s * 0.055, 5);
    cairo_fill(cr);
    cairo_restore(cr);
}

void tabPlaces(cairo_t* cr, double s) {
    const double cx = s / 2, cy = s * 0.38, r = s * 0.26;
    // The arc covers 1.4pi over the top and leaves a 0.6pi gap centred straight down. The line to
    // the tip and close_path form the pin's point.
    cairo_arc(cr, cx, cy, r, M_PI * 0.8, M_PI * 2.2);
    cairo_line_to(cr, cx, s * 0.92);
    cairo_close_path(cr);
    cairo_stroke(cr);
    // A small ghost inside the pin.
    shape::ghost(cr, cx, cy - r * 0.55, r * 0.85, r * 1.1, true);
    cairo_fill(cr);
}

void tabCamera(cairo_t* cr, double s) {
    roundedRect(cr, s * 0.08, s * 0.28, s * 0.84, s * 0.56, s * 0.1);
    cairo_stroke(cr);
    cairo_move_to(cr, s * 0.34, s * 0.28);
    cairo_line_to(cr, s * 0.4, s * 0.16);
    cairo_line_to(cr, s * 0.6, s * 0.16);
    cairo_line_to(cr, s * 0.66, s * 0.28);
    cairo_stroke(cr);
    cairo_arc(cr, s / 2, s * 0.56, s * 0.16, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, s * 0.8, s * 0.38, s * 0.03, 0, 2 * M_PI);
    cairo_fill(cr);
}

void tabSettings(cairo_t* cr, double s) {
    shape::gear(cr, s / 2, s / 2, s * 0.42, s * 0.07);
}

}  // namespace

std::vector<ImageSpec> shellImages() {
    // caps is the wide-spaced style. mixed copies it with larger type and tighter spacing.
    TextStyle caps;
    caps.family = "DejaVu Serif";
    caps.bold = true;
    caps.pixelSize = 118;
    caps.letterSpacing = 14;
    TextStyle mixed = caps;
    mixed.pixelSize = 132;
    mixed.letterSpacing = 4;
    const int tab = 75;
    // Each entry is a name, width, height and draw function. The title lambdas capture the styles
    // by value, so the styles outlive this function. Tab icons are 75-px squares.
    return {
        {"SplashCenter", 600, 600, splashCentre},
        {"SplashTitle01", 960, 270, [=](Canvas& c) { splashTitle(c, "UMBRASCOPE", "PARANORMAL TOOLKIT", caps); }},
        {"SplashTitle02", 960, 270, [=](Canvas& c) { splashTitle(c, "Umbrascope", "PARANORMAL TOOLKIT", mixed); }},
        // Title images of the talker screens (the two forms follow the region, as on the splash screen).
        {"TalkTitle01", 960, 270, [=](Canvas& c) { splashTitle(c, "ZORIRE TALK", "SPIRIT COMMUNICATION", caps); }},
        {"TalkTitle02", 960, 270, [=](Canvas& c) { splashTitle(c, "Zorire Talk", "SPIRIT COMMUNICATION", mixed); }},
        // Title images of the web page screen, one per region form.
        {"WebTitleRuzuri", 960, 270, [=](Canvas& c) { splashTitle(c, "RUZURI VIDEOS", "EXAMPLES OF USE", caps); }},
        {"WebTitleVeilvox", 960, 270, [=](Canvas& c) { splashTitle(c, "Veilvox Videos", "EXAMPLES OF USE", mixed); }},
        {"tab_emf", tab, tab, [](Canvas& c) { tabIcon(c, tabEmf); }},
        {"tab_talk", tab, tab, [](Canvas& c) { tabIcon(c, tabTalk); }},
        {"tab_evp", tab, tab, [](Canvas& c) { tabIcon(c, tabEvp); }},
        {"tab_readings", tab, tab, [](Canvas& c) { tabIcon(c, tabReadings); }},
        {"tab_places", tab, tab, [](Canvas& c) { tabIcon(c, tabPlaces); }},
        {"tab_camera", tab, tab, [](Canvas& c) { tabIcon(c, tabCamera); }},
        {"tab_settings", tab, tab, [](Canvas& c) { tabIcon(c, tabSettings); }},
    };
}

}  // namespace gen
