/*
 * Draws the play and pause symbols on demand into a canvas at scale 3. Each image is cached by
 * name in a function-local map that lasts for the whole run. A ".circle" suffix adds a stroked
 * ring and makes the glyph smaller.
 */
#include "listen/SymbolImages.h"

#include <map>

#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"

kit::Image::Ptr systemSymbolImage(const std::string& name) {
    static std::map<std::string, kit::Image::Ptr> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    // ".circle" is 7 characters long, so "pause.circle" gives the base "pause".
    const bool circle = name.ends_with(".circle");
    const std::string base = circle ? name.substr(0, name.size() - 7) : name;
    // Unknown names return null and are never cached.
    if (base != "play" && base != "pause") return nullptr;
    const double side = circle ? 28 : 22;
    auto canvas = kit::Canvas::withPointSize({side, side}, 3);
    if (!canvas) return nullptr;
    {
        // The block ends the context before the canvas is turned into an image.
        kit::GraphicsContext ctx(*canvas);
        const auto ink = kit::Color::whiteColor();
        const double c = side / 2;
        // For example, a circle symbol has side 28 and r 6.16, and a plain one has side 22 and r
        // 7.92.
        const double r = circle ? side * 0.22 : side * 0.36;
        if (circle) {
            ctx.setStrokeColor(ink);
            ctx.setLineWidth(2);
            ctx.beginPath();
            // The 1.5 inset keeps the 2-wide stroke inside the canvas.
            ctx.addEllipse({{1.5, 1.5}, {side - 3, side - 3}});
            ctx.stroke();
        }
        ctx.setFillColor(ink);
        ctx.beginPath();
        if (base == "play") {
            ctx.moveTo({c - r * 0.75, c - r});
            ctx.lineTo({c + r, c});
            ctx.lineTo({c - r * 0.75, c + r});
            ctx.closePath();
            ctx.fill();
        } else {
            ctx.fillRect({{c - r * 0.8, c - r}, {r * 0.55, 2 * r}}, ink);
            ctx.fillRect({{c + r * 0.25, c - r}, {r * 0.55, 2 * r}}, ink);
        }
    }
    auto img = kit::Image::fromCanvas(*canvas);
    cache[name] = img;
    return img;
}
