#pragma once
// How a device's screen (a size in points) shows in a desktop window: the size the window opens
// at, where the picture lies in a window of any size and at what scale, how pointer positions map
// back to points, and where a window goes so that it stays on the screen. Pure arithmetic on whole
// pixels (the window host feeds it what the display reports).
#include "kit/core/Geometry.h"

namespace kit {

// A rectangle of whole pixels on a display or in a window.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
};

struct PixelSize {
    int width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// What the window manager adds around a window's client area (title bar, borders).
struct WindowDecorations {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const WindowDecorations&, const WindowDecorations&) = default;
};

// The picture of the device's screen in a window: drawn at `scale` window pixels per point and
// centred, with bars on the two sides (or above and below) where the window's aspect differs.
struct ScreenFit {
    double scale = 1;
    ScreenRect picture;  // in window pixels

    // A window pixel position in the device's points (outside the picture it lies beyond the
    // screen's edges).
    Point toPoints(double x, double y) const;
    // A point of the device's screen in window pixels.
    Point toWindow(Point p) const;
    // Whether a window pixel position lies on the picture (not on a bar).
    bool covers(double x, double y) const;
};

// The picture of a screen of `points` in a window of `window` pixels: as large as fits whole, the
// aspect kept. Its pixel size is what a canvas of `points` at that scale takes.
ScreenFit fitPicture(Size points, PixelSize window);

// The largest scale at which a window showing `points` fits within `workArea` with its
// decorations, capped at `maxScale` (at most the device's own pixels are worth drawing).
double largestScale(Size points, ScreenRect workArea, WindowDecorations decorations, double maxScale);

// The client size of a window showing `points` at `scale` or a little less (at least one pixel
// each way): the size its picture fills whole, with no bar.
PixelSize windowSize(Size points, double scale);

// The client size for a window the window manager gave `granted` (a manager need not hold a
// window to its aspect, largest or least size): `granted` itself where the picture fills it to a
// pixel, it fits the work area with its decorations and it is at least `least` pixels each way;
// else the largest size in the shape of `points` that fits within `granted` and the work area,
// and no less than `least` each way.
PixelSize shapedWindowSize(Size points, PixelSize granted, ScreenRect workArea, WindowDecorations decorations,
                           double maxScale, int least);

// Where the client area of a window of `size` goes, centred in the work area with its decorations.
ScreenRect centredInWorkArea(PixelSize size, ScreenRect workArea, WindowDecorations decorations);

// The window after the screen turned (or changed size) to `points`: at the scale it had where that
// fits the work area, else as large as fits; kept about the same centre and moved the least so
// that the whole window, decorations included, lies in the work area.
ScreenRect windowAfterTurn(Size points, double scale, ScreenRect client, ScreenRect workArea,
                           WindowDecorations decorations, double maxScale);

// The client position that puts a window of `client` with its decorations inside the work area,
// moved as little as possible (left and top edges win when it cannot fit).
ScreenRect keptInWorkArea(ScreenRect client, ScreenRect workArea, WindowDecorations decorations);

}  // namespace kit
