/*
 * Talks to the X11 window manager behind an SDL window. Where SDL lacks X11, UMBRA_X11 is
 * undefined, or the window is not an X11 one, every entry point does nothing and reports -1, false
 * or an unknown state. Each entry point turns the SDL window into its X display and window through
 * xWindowOf, then sends EWMH client messages to the root window or sets size hints, flushing each
 * request at once. windowNow reads size and _NET_WM_STATE from the server rather than from events.
 * askManagerForAnAnswer creates the hidden asking window g_asking, and isManagersAnswer can match
 * an answer only on that window, so a question must come before its answer is recognised.
 */
#include "WindowAspect.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <initializer_list>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif

#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
namespace {

// The X display and window of an SDL window, when it is one.
struct XWindowOf {
    Display* display = nullptr;
    Window window = 0;
    // The pair counts as an X window only when both the display and the window are set, and every
    // entry point returns early otherwise.
    explicit operator bool() const { return display && window; }
};
XWindowOf xWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless the caller's SDL version is filled in first.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// Sends the window manager a message about `about` (a ClientMessage to the root window, as EWMH
// asks), with up to four values.
void sendToManager(const XWindowOf& about, const char* type, std::initializer_list<long> values = {}) {
    // Zeroed so that data slots not given in `values` are sent as 0.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about.window;
    e.xclient.message_type = XInternAtom(about.display, type, False);
    e.xclient.format = 32;
    int i = 0;
    for (long v : values) e.xclient.data.l[i++] = v;
    XSendEvent(about.display, DefaultRootWindow(about.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Flushed so the request leaves now rather than waiting in Xlib's buffer for the next call.
    XFlush(about.display);
}

// The X event a system event (SDL_SYSWMEVENT) carries, when it is one.
const XEvent* xEventOf(const void* systemMessage) {
    const auto* msg = static_cast<const SDL_SysWMmsg*>(systemMessage);
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return nullptr;
    return &msg->msg.x11.event;
}

// Whether the window's _NET_WM_STATE holds a maximised or full-screen state now.
bool maximisedByState(const XWindowOf& x) {
    Atom vertical = XInternAtom(x.display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    Atom horizontal = XInternAtom(x.display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom full = XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool maximised = false;
    // Reads at most 64 atoms of the state, and does not delete the property; Xlib returns
    // format-32 data as an array of Atom-sized values.
    if (XGetWindowProperty(x.display, x.window, XInternAtom(x.display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (atoms[i] == vertical || atoms[i] == horizontal || atoms[i] == full) maximised = true;
    }
    // Freed whenever Xlib allocated it, even when the format check failed.
    if (data) XFree(data);
    return maximised;
}

}  // namespace
#endif

void keepWindowAspect(SDL_Window* window, int width, int height, int windowWidth, int windowHeight) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    XWindowOf x = xWindowOf(window);
    if (!x) return;
    // Allocated by Xlib, and freed with XFree after the hints are written back.
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    // The hints SDL set (the least size) stay; the aspect joins them.
    XGetWMNormalHints(x.display, x.window, hints, &supplied);
    if (width > 0 && height > 0) {
        hints->flags |= PAspect;
        // With no window size given, the aspect is pinned exactly to width:height.
        hints->min_aspect.x = hints->max_aspect.x = width;
        hints->min_aspect.y = hints->max_aspect.y = height;
        if (windowWidth > 0 && windowHeight > 0) {
            // x1/y1 < x2/y2, compared without rounding.
            auto less = [](long x1, long y1, long x2, long y2) { return x1 * y2 < x2 * y1; };
            // Doubling both sides keeps the half pixel whole. For a 390x844 picture and a 600x1300
            // window: lowX 1199, highX 1201, y 2600. Since 1199/2600 < 390/844, the least aspect
            // becomes 1199:2600. Since 390/844 is not below 1201/2600, the greatest stays 390:844,
            // so both the window and the picture lie inside the range.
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
        // Only the aspect flag goes, and the least size and any other hints read back above stay
        // set.
        hints->flags &= ~PAspect;
    }
    // Writes back every hint read earlier, together with the new aspect.
    XSetWMNormalHints(x.display, x.window, hints);
    XFree(hints);
    XFlush(x.display);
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
    XWindowOf x = xWindowOf(window);
    // The socket of the X connection, on which all of the display's events arrive.
    return x ? ConnectionNumber(x.display) : -1;
#else
    (void)window;
    return -1;
#endif
}

WindowNow windowNow(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    XWindowOf x = xWindowOf(window);
    if (!x) return {};
    // The state before and after the size: a manager that maximises or restores the window
    // meanwhile changes the one or the other, and a size read between is not taken for a
    // restored one.
    WindowNow now;
    now.maximised = maximisedByState(x);
    XWindowAttributes attributes{};
    // A failed read of the attributes makes the whole answer unknown rather than half filled.
    if (!XGetWindowAttributes(x.display, x.window, &attributes)) return {};
    now.width = attributes.width;
    now.height = attributes.height;
    now.maximised = maximisedByState(x) || now.maximised;
    now.known = true;
    return now;
#else
    (void)window;
    return {};
#endif
}

bool askToRestore(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    XWindowOf x = xWindowOf(window);
    if (!x) return false;
    // Remove both maximised states, at the application's request (1).
    sendToManager(x, "_NET_WM_STATE",
                  {0, long(XInternAtom(x.display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                   long(XInternAtom(x.display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1});
    return true;
#else
    (void)window;
    return false;
#endif
}

void askForSize(SDL_Window* window, int width, int height) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    XWindowOf x = xWindowOf(window);
    // Sizes of zero or less are ignored, since XResizeWindow takes unsigned sizes.
    if (!x || width <= 0 || height <= 0) return;
    XResizeWindow(x.display, x.window, unsigned(width), unsigned(height));
    XFlush(x.display);
#else
    (void)window;
    (void)width;
    (void)height;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
namespace {

// The host's window that asks the manager questions: never mapped, so the manager never manages
// it; made once per X connection.
XWindowOf g_asking;

// Whether the running window manager says it supports this part of EWMH (its _NET_SUPPORTED).
bool managerSupports(const XWindowOf& x, const char* name) {
    const Atom wanted = XInternAtom(x.display, name, False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool supported = false;
    // Reads up to 4096 atoms of the root window's _NET_SUPPORTED list.
    if (XGetWindowProperty(x.display, DefaultRootWindow(x.display), XInternAtom(x.display, "_NET_SUPPORTED", False), 0,
                           4096, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        supported = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    if (data) XFree(data);
    return supported;
}

XWindowOf askingWindowOf(const XWindowOf& x) {
    // A window belongs to one X connection, so a window for another display replaces the one held.
    if (g_asking.display != x.display) {
        XSetWindowAttributes attributes{};
        // With property changes selected, the manager's setting _NET_FRAME_EXTENTS on this window
        // arrives as a PropertyNotify event.
        attributes.event_mask = PropertyChangeMask;
        // An input-only 1x1 window off the screen, never mapped.
        g_asking = {x.display, XCreateWindow(x.display, DefaultRootWindow(x.display), -10, -10, 1, 1, 0, CopyFromParent,
                                             InputOnly, CopyFromParent, CWEventMask, &attributes)};
    }
    return g_asking;
}

}  // namespace
#endif

bool askManagerForAnAnswer(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    XWindowOf x = xWindowOf(window);
    if (!x || !managerSupports(x, "_NET_REQUEST_FRAME_EXTENTS")) return false;
    const XWindowOf asking = askingWindowOf(x);
    if (!asking) return false;
    // Under EWMH, the manager answers _NET_REQUEST_FRAME_EXTENTS by setting _NET_FRAME_EXTENTS on
    // the asking window, after the requests it received before.
    sendToManager(asking, "_NET_REQUEST_FRAME_EXTENTS");
    return true;
#else
    (void)window;
    return false;
#endif
}

bool isManagersAnswer(const void* systemMessage, SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    const XEvent* event = xEventOf(systemMessage);
    if (!event) return false;
    const XEvent& e = *event;
    // Only a property given a new value counts, and a deleted one is no answer.
    if (e.type != PropertyNotify || e.xproperty.state != PropertyNewValue) return false;
    XWindowOf x = xWindowOf(window);
    // Before any question was asked on this connection, g_asking does not match and nothing is
    // taken for an answer.
    if (!x || g_asking.display != x.display || e.xproperty.window != g_asking.window) return false;
    return e.xproperty.atom == XInternAtom(x.display, "_NET_FRAME_EXTENTS", False);
#else
    (void)systemMessage;
    (void)window;
    return false;
#endif
}

void followSystemEvents() {
    // Without this, SDL drops SDL_SYSWMEVENT and neither classifier below ever sees a message.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool changesSizeOrState(const void* systemMessage, SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
    const XEvent* event = xEventOf(systemMessage);
    if (!event) return false;
    const XEvent& e = *event;
    if (e.type != ConfigureNotify && e.type != PropertyNotify) return false;
    XWindowOf x = xWindowOf(window);
    if (!x) return false;
    // Configure events of other windows say nothing about this one's size.
    if (e.type == ConfigureNotify) return e.xconfigure.window == x.window;
    // Any other property, or _NET_WM_STATE on another window, is not a change of this window's
    // state.
    return e.xproperty.window == x.window && e.xproperty.atom == XInternAtom(x.display, "_NET_WM_STATE", False);
#else
    (void)systemMessage;
    (void)window;
    return false;
#endif
}
