#include "kit/ui/WindowFit.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

bool usable(Size s) {
    return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0;
}

// The pixels a canvas of `length` points takes at `scale` (as Canvas::withPointSize counts them).
int pixelsFor(double length, double scale) {
    return std::max(1, static_cast<int>(std::ceil(length * scale - 1e-9)));
}

}  // namespace

Point ScreenFit::toPoints(double x, double y) const {
    if (scale <= 0) return {};
    return {(x - picture.x) / scale, (y - picture.y) / scale};
}

Point ScreenFit::toWindow(Point p) const {
    return {picture.x + p.x * scale, picture.y + p.y * scale};
}

bool ScreenFit::covers(double x, double y) const {
    return x >= picture.x && x < picture.maxX() && y >= picture.y && y < picture.maxY();
}

ScreenFit fitPicture(Size points, PixelSize window) {
    ScreenFit fit;
    if (!usable(points) || window.width <= 0 || window.height <= 0) {
        fit.picture = {0, 0, std::max(0, window.width), std::max(0, window.height)};
        return fit;
    }
    fit.scale = std::min(window.width / points.width, window.height / points.height);
    int w = std::min(window.width, pixelsFor(points.width, fit.scale));
    int h = std::min(window.height, pixelsFor(points.height, fit.scale));
    fit.picture = {(window.width - w) / 2, (window.height - h) / 2, w, h};
    return fit;
}

double largestScale(Size points, ScreenRect workArea, WindowDecorations d, double maxScale) {
    if (!usable(points)) return 1;
    double roomW = std::max(1, workArea.width - d.left - d.right);
    double roomH = std::max(1, workArea.height - d.top - d.bottom);
    double s = std::min(roomW / points.width, roomH / points.height);
    if (maxScale > 0 && std::isfinite(maxScale)) s = std::min(s, maxScale);
    return s;
}

PixelSize windowSize(Size points, double scale) {
    if (!usable(points) || !(scale > 0) || !std::isfinite(scale)) return {1, 1};
    // Rounded down, so that the window never needs more room than the scale was chosen for.
    auto side = [scale](double length) { return std::max(1, static_cast<int>(std::floor(length * scale + 1e-9))); };
    // Each side rounded on its own would leave the window's aspect off the screen's by up to a
    // pixel, and a bar of a pixel beside the picture: the window takes the picture's size at the
    // scale its narrower side allows, which the picture fills exactly.
    const double whole = std::min(side(points.width) / points.width, side(points.height) / points.height);
    return {pixelsFor(points.width, whole), pixelsFor(points.height, whole)};
}

PixelSize shapedWindowSize(Size points, PixelSize granted, ScreenRect workArea, WindowDecorations d, double maxScale,
                           int least) {
    if (!usable(points) || granted.width <= 0 || granted.height <= 0) return granted;
    const ScreenFit fit = fitPicture(points, granted);
    const bool inShape = granted.width - fit.picture.width <= 1 && granted.height - fit.picture.height <= 1;
    const bool roomy = granted.width >= least && granted.height >= least;
    const bool fits = granted.width + d.left + d.right <= std::max(1, workArea.width) &&
                      granted.height + d.top + d.bottom <= std::max(1, workArea.height);
    if (inShape && roomy && fits) return granted;
    const double most = largestScale(points, workArea, d, maxScale);
    const double fewest = std::max(0, least) / std::min(points.width, points.height);
    // The least size gives way where the work area cannot hold it.
    return windowSize(points, std::max(std::min(fit.scale, most), std::min(fewest, most)));
}

ScreenRect centredInWorkArea(PixelSize size, ScreenRect workArea, WindowDecorations d) {
    int outerW = size.width + d.left + d.right, outerH = size.height + d.top + d.bottom;
    ScreenRect client{workArea.x + (workArea.width - outerW) / 2 + d.left,
                      workArea.y + (workArea.height - outerH) / 2 + d.top, size.width, size.height};
    return keptInWorkArea(client, workArea, d);
}

ScreenRect keptInWorkArea(ScreenRect client, ScreenRect workArea, WindowDecorations d) {
    auto place = [](int pos, int before, int length, int after, int areaPos, int areaLength) {
        int outerStart = pos - before, outerEnd = pos + length + after;
        if (outerEnd > areaPos + areaLength) outerStart -= outerEnd - (areaPos + areaLength);
        if (outerStart < areaPos) outerStart = areaPos;
        return outerStart + before;
    };
    client.x = place(client.x, d.left, client.width, d.right, workArea.x, workArea.width);
    client.y = place(client.y, d.top, client.height, d.bottom, workArea.y, workArea.height);
    return client;
}

ScreenRect windowAfterTurn(Size points, double scale, ScreenRect client, ScreenRect workArea, WindowDecorations d,
                           double maxScale) {
    double fits = largestScale(points, workArea, d, maxScale);
    double s = scale > 0 && std::isfinite(scale) ? std::min(scale, fits) : fits;
    PixelSize size = windowSize(points, s);
    // About the same centre as before.
    ScreenRect turned{client.x + (client.width - size.width) / 2, client.y + (client.height - size.height) / 2,
                      size.width, size.height};
    return keptInWorkArea(turned, workArea, d);
}

}  // namespace kit
