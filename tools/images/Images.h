#pragma once
// The generated images: each has a resource name, a pixel size and a drawing function.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Canvas.h"

namespace gen {

struct ImageSpec {
    std::string name;  // resource name without extension; the file is NAME.png
    int width;
    int height;
    std::function<void(Canvas&)> draw;
};

// Groups, so the build can make them in separate steps.
std::vector<ImageSpec> shellImages();   // splash, tab icons, alerts, settings rows
std::vector<ImageSpec> meterImages();   // meter titles, buttons, gauge icons, warning light
std::vector<ImageSpec> talkImages();    // talker squares, red light, radar, microphone
std::vector<ImageSpec> spiritImages();  // spirit box ghosts, buttons, alert image
std::vector<ImageSpec> otherImages();   // listening overlay, map markers, cards' backs

// Shared shapes.
namespace shape {
// A sheet ghost whose head top is at (cx, top), width w and height h; eyes cut out when `eyes`.
void ghost(cairo_t* cr, double cx, double top, double w, double h, bool eyes = true, double sway = 0);
void microphone(cairo_t* cr, double cx, double cy, double size, double lineWidth);
void gear(cairo_t* cr, double cx, double cy, double radius, double lineWidth);
void pentagram(cairo_t* cr, double cx, double cy, double radius);
void star(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation = -M_PI / 2);
void speaker(cairo_t* cr, double cx, double cy, double size);
void check(cairo_t* cr, double cx, double cy, double size);
}  // namespace shape

}  // namespace gen
