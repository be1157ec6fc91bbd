#include "WindowAspect.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
#include <X11/Xutil.h>
#endif

void keepWindowAspect(SDL_Window* window, int width, int height, int windowWidth, int windowHeight) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    if (!window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    // The hints SDL set (the least size) stay; the aspect joins them.
    XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied);
    if (width > 0 && height > 0) {
        hints->flags |= PAspect;
        hints->min_aspect.x = hints->max_aspect.x = width;
        hints->min_aspect.y = hints->max_aspect.y = height;
        if (windowWidth > 0 && windowHeight > 0) {
            // x1/y1 < x2/y2, compared without rounding.
            auto less = [](long x1, long y1, long x2, long y2) { return x1 * y2 < x2 * y1; };
            const long lowX = 2L * windowWidth - 1, highX = 2L * windowWidth + 1, y = 2L * windowHeight;
            if (less(lowX, y, width, height)) {
                hints->min_aspect.x = static_cast<int>(lowX);
                hints->min_aspect.y = static_cast<int>(y);
            }
            if (less(width, height, highX, y)) {
                hints->max_aspect.x = static_cast<int>(highX);
                hints->max_aspect.y = static_cast<int>(y);
            }
        }
    } else {
        hints->flags &= ~PAspect;
    }
    XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
    XFree(hints);
    XFlush(info.info.x11.display);
#else
    (void)window;
    (void)width;
    (void)height;
    (void)windowWidth;
    (void)windowHeight;
#endif
}

int windowEventDescriptor(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
    return -1;
#endif
}
