// The window host: shows the key window in an SDL2 window that opens as large as fits the screen's
// work area and may be resized (the device's screen keeps its points and aspect: the picture is
// drawn at the window's scale, with bars where the aspect differs), turns the mouse, wheel and
// keyboard into touches, scrolls and text, and runs the run loop between events. It copies to the
// screen only the rectangles of the picture that changed, presents nothing while nothing changed,
// and sleeps in SDL_WaitEventTimeout until the next scheduled task otherwise. Focus and minimising
// make the application resign and become active.
#include "WindowHost.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Host.h"
#include "WindowAspect.h"
#include "XErrorLog.h"
#include "kit/audio/OutputRecorder.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Engines.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/Canvas.h"
#include "kit/ui/Application.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowFit.h"
#include "kit/ui/controllers/GoingBack.h"

namespace {

kit::Status writeShot(kit::Window& window, const std::string& path) {
    return kit::Renderer::shared().writePng(window, path);
}

// Finished layer animations end (and their completions run) as the clock passes them, whether or
// not anything is drawn.
void tickAnimations() {
    if (auto* w = keyWindow()) kit::Renderer::shared().tickAnimations(*w);
}

// How pictures reach the screen: through a streaming texture of the SDL renderer (the GPU scales
// and presents it), or through the window surface, where only the damaged rectangles are copied
// to the display (on X11 with shared memory) and no GL runs at all. With a software GL driver
// (llvmpipe) the surface costs far less; the setting `present` (texture or surface) forces either.
enum class PresentPath { Texture, Surface };

// Whether this machine has a graphics device a GL driver could use. Without one every GL renderer
// is a software one (Mesa's llvmpipe under Xvfb), and making it only to throw it away costs the
// window a few hundred milliseconds before it appears.
bool hasGraphicsDevice() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return std::filesystem::exists("/dev/nvidia0", ec);
}

// Whether the SDL renderer draws through a GL driver that runs on the CPU.
bool rendersInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    std::string name = info.name ? info.name : "";
    if (name == "software") return true;
    if (name.rfind("opengl", 0) != 0) return false;
    // The renderer's GL context is current: ask the driver its name.
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* gl = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
    std::string driver = gl ? reinterpret_cast<const char*>(gl) : "";
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (driver.find(soft) != std::string::npos) return true;
    return false;
}

// The display a new window belongs on: the one under the pointer, else the first.
int displayUnderPointer() {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    SDL_Point p{x, y};
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0 && SDL_PointInRect(&p, &r)) return i;
    }
    return 0;
}

// The part of a display that windows may take (without panels and docks), in window units.
kit::ScreenRect workAreaOf(int display) {
    SDL_Rect r{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) SDL_GetDisplayBounds(display, &r);
    if (r.w <= 0 || r.h <= 0) r = {0, 0, 1366, 768};
    return {r.x, r.y, r.w, r.h};
}

// The largest scale worth drawing the window at: the device's own pixels.
double maxScale() {
    return std::max(1.0, kit::Device::current().scale);
}

class SdlWindow {
public:
    // The descriptor its events come on, or -1.
    int eventDescriptor() const { return windowEventDescriptor(m_window); }

    // Opens the window as large as fits the work area of the display under the pointer, showing
    // the device's screen (in its points) scaled; the user may resize it, and the picture keeps
    // its aspect with bars where the window's differs.
    bool open(const std::string& title) {
        kit::Size pts = kit::Device::current().orientedSize();
        m_points = pts;
        kit::ScreenRect area = workAreaOf(displayUnderPointer());
        m_chosenScale = kit::largestScale(pts, area, {}, maxScale());
        kit::PixelSize size = kit::windowSize(pts, m_chosenScale);
        m_size = size;
        m_asked = {size};
        // The window manager's reports of the window's size and state, each as it comes.
        followSystemEvents();
        kit::ScreenRect client = kit::centredInWorkArea(size, area, {});
        m_window = SDL_CreateWindow(title.c_str(), client.x, client.y, size.width, size.height,
                                    SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        if (!m_window) return false;
        m_openedAt = SDL_GetTicks64();
        std::string choice = kit::Config::shared().get("present");
        if (choice == "texture" || (choice != "surface" && hasGraphicsDevice())) {
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
            m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED);
            if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
            if (m_renderer && choice != "texture" && rendersInSoftware(m_renderer)) {
                SDL_DestroyRenderer(m_renderer);
                m_renderer = nullptr;
            }
        }
        if (m_renderer) {
            m_path = PresentPath::Texture;
        } else {
            // Copy pixels to the display as they are: without the hint SDL would present the surface
            // through a GL texture again.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            m_path = PresentPath::Surface;
            if (!SDL_GetWindowSurface(m_window)) return false;
        }
        // Small enough for a corner of the screen in either orientation. (Set once the renderer is
        // made: a GL renderer makes the window anew, without these hints.)
        m_least = std::max(1, int(std::lround(std::min(pts.width, pts.height) / 3)));
        SDL_SetWindowMinimumSize(m_window, m_least, m_least);
        keepWindowAspect(m_window, int(std::lround(pts.width)), int(std::lround(pts.height)), size.width, size.height);
        // The window manager framed the window when it showed it; the frame is known once its
        // events are read (some managers report it later: followFrame places the window again
        // then).
        SDL_PumpEvents();
        followFrame(true);
        refit();
        return true;
    }

    // Places the window again when the window manager's frame around it changed (it is known
    // only once the manager has framed the window): the window, frame included, stays inside
    // the work area, and no larger than that area lets it grow. A window the user has not
    // resized is made as large as fits again.
    void followFrame(bool force = false) {
        // A maximised window is where the manager put it (its frame may differ meanwhile).
        if (!force && maximised()) return;
        kit::WindowDecorations before = m_decorations;
        updateDecorations();
        if (!force && m_decorations == before) return;
        int display = SDL_GetWindowDisplayIndex(m_window);
        kit::ScreenRect area = workAreaOf(display < 0 ? 0 : display);
        double fits = kit::largestScale(m_points, area, m_decorations, maxScale());
        if (!m_userSized && before == kit::WindowDecorations{}) {
            // Not placed with a frame yet: as large as fits, centred.
            m_chosenScale = fits;
            place(kit::centredInWorkArea(kit::windowSize(m_points, fits), area, m_decorations), area);
            return;
        }
        int x = 0, y = 0;
        SDL_GetWindowPosition(m_window, &x, &y);
        // The size the window has, where it still fits with the new frame (as when the frame comes
        // back with the window restored from maximised): a size made again from the scale could be
        // a pixel off the one the user gave.
        if (fitsIn(m_size, area)) {
            place(kit::keptInWorkArea({x, y, m_size.width, m_size.height}, area, m_decorations), area);
            return;
        }
        place(kit::windowAfterTurn(m_points, m_chosenScale, {x, y, m_size.width, m_size.height}, area, m_decorations,
                                   maxScale()),
              area);
    }

    // While the window has just opened and no frame is known yet, the manager may still report
    // one: the host looks again soon even with nothing else to do.
    bool awaitsFrame() const {
        return m_decorations == kit::WindowDecorations{} && SDL_GetTicks64() - m_openedAt < 1500;
    }

    PresentPath path() const { return m_path; }

    ~SdlWindow() {
        if (m_texture) SDL_DestroyTexture(m_texture);
        if (m_renderer) SDL_DestroyRenderer(m_renderer);
        if (m_window) {
            windowGoing(m_window);
            SDL_DestroyWindow(m_window);
        }
    }

    // Where the device's screen lies in the window and at what scale (output pixels per point).
    const kit::ScreenFit& fit() const { return m_fit; }

    // Follows the window's size (the user resized it, or it followed the device): the picture is
    // placed and scaled again, and the renderer draws at that scale, so text is drawn at the
    // window's own pixel size rather than scaled as a bitmap.
    void refit() {
        int ww = 1, wh = 1, pw = 0, ph = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        m_fitted = {ww, wh};
        if (m_renderer) {
            if (SDL_GetRendererOutputSize(m_renderer, &pw, &ph) != 0) pw = ph = 0;
        } else {
            SDL_GetWindowSizeInPixels(m_window, &pw, &ph);
        }
        // Output pixels per window unit: 1 on most desktops, 2 on high-density ones.
        m_density = pw > 0 && ww > 0 ? std::max(1.0, double(pw) / ww) : 1.0;
        pw = int(std::lround(ww * m_density));
        ph = int(std::lround(wh * m_density));
        m_fit = kit::fitPicture(m_points, {pw, ph});
        kit::Renderer::shared().setScale(m_fit.scale);
        m_stale = true;
        m_judgeSize = true;
    }

    // The window manager changed the window's size, place or state (its own system event): whose
    // size the window has is told again.
    void followSystemEvent(const SDL_SysWMmsg* message) {
        if (changesSizeOrState(message, m_window)) {
            m_judgeSize = true;
            m_changedSinceQuestion = true;
        }
        if (isManagersAnswer(message, m_window)) {
            if (m_answersAwaited > 0) --m_answersAwaited;
            m_judgeSize = true;
            // Everything the manager did before it answered has been read by now, in order: a size
            // that neither it nor its state changed since the question is the user's, whatever
            // comes after the answer (read in the same batch, such as the user maximising the
            // window next, which would otherwise be taken for the state the size was reported in).
            if (m_answersAwaited == 0 && m_unconfirmed && !m_changedSinceQuestion && !m_step)
                takeUsersSize(*m_unconfirmed);
        }
    }

    // A size that would be the user's waits for the manager's answer (askManagerForAnAnswer),
    // however long a busy machine makes it: a size taken before it may be a maximised one. (Only a
    // manager that says it answers is asked; one that still never does is given up after
    // kLongestAnswerMs.)
    bool awaitsAnswer() const { return m_unconfirmed.has_value(); }

    // Whose size the window has, told from the window's size and state as the X server holds them
    // when this runs (the events read so far may be a batch behind: a manager reports a maximised
    // window's size and its state in separate events). A maximised window's size is the manager's;
    // while a step of the program's own is under way (a turn, leaving the spirit box, the restore
    // either asks for) every size is the program's or the manager's. Else a size the program did
    // not ask for (nor the window manager rounded from one it asked for) is the user's, and later
    // turns keep its scale. So the size the user gave changes only when the user changes it.
    // (While a step is under way this looks each time: a tour reads no events until it ends.)
    void judgeSize() {
        if (!m_judgeSize && !m_step && !m_unconfirmed) return;
        m_judgeSize = false;
        WindowNow now = windowNow(m_window);
        if (!now.known) {
            now.maximised = maximised();
            SDL_GetWindowSize(m_window, &now.width, &now.height);
        }
        if (now.maximised) {
            m_unconfirmed.reset();
            return;
        }
        const kit::PixelSize size{now.width, now.height};
        if (m_step) {
            m_unconfirmed.reset();
            followStep(size);
            return;
        }
        if (askedFor(size)) {
            m_unconfirmed.reset();
            return;
        }
        // A manager that maximises the window may report the size before the state: a size that
        // fills the work area across or down, as a maximised one does, is the user's only once
        // the manager has answered a question asked after it came, and the window is still not
        // maximised then. (Any other size is the user's at once: the user may maximise the window
        // the moment after, before an answer would have been read.)
        if (m_unconfirmed != size) {
            m_unconfirmed = size;
            if (fillsWorkArea(size) && askManagerForAnAnswer(m_window)) {
                ++m_answersAwaited;
                m_askedAt = SDL_GetTicks64();
                m_changedSinceQuestion = false;
                return;
            }
            m_answersAwaited = 0;
        } else if (m_answersAwaited > 0 && SDL_GetTicks64() - m_askedAt < kLongestAnswerMs) {
            return;
        }
        takeUsersSize(size);
    }

    // Whether a window of this size, frame included, reaches across or down the work area it is
    // on (within a frame's width or so), as a maximised window does.
    bool fillsWorkArea(kit::PixelSize size) {
        int display = SDL_GetWindowDisplayIndex(m_window);
        kit::ScreenRect area = workAreaOf(display < 0 ? 0 : display);
        const kit::WindowDecorations& d = m_decorations;
        constexpr int slack = 32;
        return size.width + d.left + d.right + slack >= area.width ||
               size.height + d.top + d.bottom + slack >= area.height;
    }

    // The window has this size of the user's: later turns keep it and its scale (made from the
    // size: the picture may not have been fitted to it yet, as the X server's size is read ahead
    // of the events that report it).
    void takeUsersSize(kit::PixelSize size) {
        m_unconfirmed.reset();
        m_answersAwaited = 0;
        m_size = size;
        m_asked = {m_size};
        m_userSized = true;
        m_before.reset();
        m_chosenScale = kit::fitPicture(m_points, {size.width, size.height}).scale;
        keepInside();
    }

    // The window has this size, not maximised, during a step of the program's own. The step is
    // over once the window has the size asked for (the aspect then allowed includes the window's
    // own, which the size need not match exactly). A size of the manager's own that comes after
    // the request (the size it kept from before the window was maximised, given back as it
    // restores the window) is not kept: the size is asked for again, twice at most, and a size the
    // manager then insists on is taken as the program's.
    void followStep(kit::PixelSize size) {
        OwnStep& step = *m_step;
        const bool arrived = nearSize(size, step.size);
        if (!arrived && size != step.seen && step.asksLeft > 0) {
            step.seen = size;
            --step.asksLeft;
            askForSize(m_window, step.size.width, step.size.height);
            return;
        }
        if (!arrived && step.asksLeft > 0) return;  // not answered yet
        if (!arrived && std::find(m_asked.begin(), m_asked.end(), size) == m_asked.end()) m_asked.push_back(size);
        keepWindowAspect(m_window, int(std::lround(step.points.width)), int(std::lround(step.points.height)),
                         size.width, size.height);
        m_step.reset();
    }

    // A window the user resized out of the device's shape, beyond the work area or under the least
    // size (a window manager need not hold it to the hints) takes the largest size in the shape
    // that fits, at least the least size, and is moved back inside, frame included.
    void keepInside() {
        updateDecorations();
        int display = SDL_GetWindowDisplayIndex(m_window);
        kit::ScreenRect area = workAreaOf(display < 0 ? 0 : display);
        int x = 0, y = 0;
        SDL_GetWindowPosition(m_window, &x, &y);
        const kit::WindowDecorations& d = m_decorations;
        kit::PixelSize shaped = kit::shapedWindowSize(m_points, m_size, area, d, maxScale(), m_least);
        kit::ScreenRect inside = kit::keptInWorkArea({x, y, shaped.width, shaped.height}, area, d);
        if (inside == kit::ScreenRect{x, y, m_size.width, m_size.height}) return;
        // The size the user gave is not kept as one the program asked for: given again (the same
        // drag, the same command), it is brought back to the shape again.
        m_asked.clear();
        place(inside, area);
        m_chosenScale = kit::fitPicture(m_points, {inside.width, inside.height}).scale;
    }

    // Fits the picture again if the window's size changed since it was last fitted.
    void followSize() {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(m_window, &ww, &wh);
        if (kit::PixelSize{ww, wh} != m_fitted) refit();
    }

    // Follows the device's screen when it turns (by a key or a tour) or changes size: the window
    // takes the new shape at the scale it had where that fits the work area, else as large as
    // fits, about the same centre, and stays on the display.
    void fitToDevice() {
        kit::Size pts = kit::Device::current().orientedSize();
        if (pts == m_points) return;
        kit::Size old = m_points;
        WindowNow now = windowNow(m_window);
        if (!now.known) {
            now.maximised = maximised();
            SDL_GetWindowSize(m_window, &now.width, &now.height);
        }
        // A size the user gave that was not judged yet (its report unread, or waiting for the
        // manager's answer) is the user's all the same when a turn comes after it: the window is
        // not maximised now, and the program did not ask for the size. (It is brought into the
        // shape it was given in before the turn starts from it.)
        if (!m_step && !now.maximised && !askedFor({now.width, now.height}) &&
            kit::PixelSize{now.width, now.height} != m_size) {
            takeUsersSize({now.width, now.height});
        }
        m_points = pts;
        // Turned while maximised (as the X server holds the state now: its report may not have
        // been read yet): the window leaves that state and takes its new shape from the size it
        // had before (a maximised window's size is not the user's).
        if (maximised())
            SDL_RestoreWindow(m_window);
        else if (now.maximised)
            askToRestore(m_window);
        // No aspect while the window takes the new shape: a manager that keeps the aspect would
        // otherwise reshape the window itself as soon as it learns either aspect, to a size the
        // program did not ask for.
        keepWindowAspect(m_window, 0, 0);
        updateDecorations();
        int x = 0, y = 0;
        SDL_GetWindowPosition(m_window, &x, &y);
        int display = SDL_GetWindowDisplayIndex(m_window);
        kit::ScreenRect area = workAreaOf(display < 0 ? 0 : display);
        // From the size the window was given and at the scale it was given (not the size and
        // scale the manager's rounding left it), so that turning back and forth does not wear
        // the window down a pixel a turn nor move it.
        kit::ScreenRect turned = kit::windowAfterTurn(pts, m_chosenScale, {x, y, m_size.width, m_size.height}, area,
                                                      m_decorations, maxScale());
        // Turned back to the shape it had before: the size it had then, where that still fits (the
        // scale read back from a size the user gave rounds to a pixel less).
        if (m_before && m_before->points == pts) {
            kit::PixelSize back = m_before->size;
            kit::ScreenRect again = kit::keptInWorkArea(
                {x + (m_size.width - back.width) / 2, y + (m_size.height - back.height) / 2, back.width, back.height},
                area, m_decorations);
            if (fitsIn(back, area)) turned = again;
        }
        m_before = Shape{old, m_size};
        place(turned, area);
        // Until the window has the new size, what the manager reports is not the user's; the
        // aspect comes back then: a manager that answers late would otherwise round the size it
        // was asked for to the aspect it learnt meanwhile.
        m_step = OwnStep{{turned.width, turned.height}, {now.width, now.height}, 2, pts};
        refit();
    }

    // The window title carries the application's badge number, as an icon would.
    void showBadge(int badge) {
        if (badge == m_badge) return;
        m_badge = badge;
        std::string title = badge > 0 ? "Umbrascope (" + std::to_string(badge) + ")" : "Umbrascope";
        SDL_SetWindowTitle(m_window, title.c_str());
    }

    // A window position (in window units) in points of the device's screen; none on the bars.
    std::optional<kit::Point> toPoints(int x, int y) const {
        double px = x * m_density, py = y * m_density;
        if (!m_fit.covers(px, py)) return std::nullopt;
        return m_fit.toPoints(px, py);
    }
    // The same, kept to the picture (a drag that leaves it goes on along its edge).
    kit::Point toPointsOnPicture(int x, int y) const {
        const kit::ScreenRect& r = m_fit.picture;
        double px = std::clamp(x * m_density, double(r.x), double(std::max(r.x, r.maxX() - 1)));
        double py = std::clamp(y * m_density, double(r.y), double(std::max(r.y, r.maxY() - 1)));
        return m_fit.toPoints(px, py);
    }

    // Whether the whole window must be shown again (its size changed: the bars and the place of
    // the picture changed even where the picture did not).
    bool isStale() const { return m_stale; }

    // Shows the picture in its place in the window; only the damaged rectangles are copied (all of
    // it, with the bars, the first time and whenever the picture or the window changed size).
    void present(const kit::Canvas& canvas, const std::vector<kit::PixelRect>& damage) {
        kit::PixelRect whole{0, 0, canvas.widthPx(), canvas.heightPx()};
        const int ox = m_fit.picture.x, oy = m_fit.picture.y;
        if (m_path == PresentPath::Surface) {
            SDL_Surface* surface = SDL_GetWindowSurface(m_window);
            if (!surface) return;
            bool all = m_stale || surface != m_surface || surface->w != m_texW || surface->h != m_texH ||
                       canvas.widthPx() != m_canvasW || canvas.heightPx() != m_canvasH;
            m_stale = false;
            m_surface = surface;
            m_texW = surface->w, m_texH = surface->h;
            m_canvasW = canvas.widthPx(), m_canvasH = canvas.heightPx();
            std::vector<SDL_Rect> rects;
            if (all) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            for (const auto& r : all ? std::vector<kit::PixelRect>{whole} : damage) {
                // The part that fits the surface (sizes differ only briefly, while the window follows a rotation).
                SDL_Rect c{r.x, r.y, std::min(r.width, surface->w - ox - r.x),
                           std::min(r.height, surface->h - oy - r.y)};
                if (c.w <= 0 || c.h <= 0) continue;
                if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
                SDL_ConvertPixels(c.w, c.h, SDL_PIXELFORMAT_ARGB8888,
                                  canvas.data() + size_t(c.y) * canvas.stride() + size_t(c.x) * 4, canvas.stride(),
                                  surface->format->format,
                                  static_cast<unsigned char*>(surface->pixels) + size_t(c.y + oy) * surface->pitch +
                                      size_t(c.x + ox) * surface->format->BytesPerPixel,
                                  surface->pitch);
                if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
                rects.push_back({c.x + ox, c.y + oy, c.w, c.h});
            }
            if (all)
                SDL_UpdateWindowSurface(m_window);
            else if (!rects.empty())
                SDL_UpdateWindowSurfaceRects(m_window, rects.data(), int(rects.size()));
            return;
        }
        bool all = false;
        if (!m_texture || m_texW != canvas.widthPx() || m_texH != canvas.heightPx()) {
            if (m_texture) SDL_DestroyTexture(m_texture);
            m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          canvas.widthPx(), canvas.heightPx());
            m_texW = canvas.widthPx();
            m_texH = canvas.heightPx();
            if (!m_texture) return;
            all = true;
        }
        for (const auto& r : all ? std::vector<kit::PixelRect>{whole} : damage) {
            SDL_Rect c{r.x, r.y, r.width, r.height};
            SDL_UpdateTexture(m_texture, &c, canvas.data() + size_t(r.y) * canvas.stride() + size_t(r.x) * 4,
                              canvas.stride());
        }
        m_stale = false;
        represent();
    }

    // Shows the last picture again (after the window was uncovered).
    void represent() {
        if (m_path == PresentPath::Surface) {
            if (m_surface && SDL_GetWindowSurface(m_window) == m_surface) SDL_UpdateWindowSurface(m_window);
            return;
        }
        if (!m_texture) return;
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        // Pixel for pixel: the picture was drawn at the window's scale.
        SDL_Rect at{m_fit.picture.x, m_fit.picture.y, m_texW, m_texH};
        SDL_RenderCopy(m_renderer, m_texture, nullptr, &at);
        SDL_RenderPresent(m_renderer);
    }

private:
    // Asks for the window's place and size (the size is remembered as the one it has), and lets
    // it grow no larger than the work area holds with its frame, in the picture's aspect.
    void place(kit::ScreenRect client, kit::ScreenRect area) {
        kit::PixelSize largest = kit::windowSize(m_points, kit::largestScale(m_points, area, m_decorations, 0));
        kit::PixelSize size{client.width, client.height};
        // The largest size allows the new one before the window takes it, and only then shrinks
        // to it (SDL shrinks a window that is larger than its largest size).
        kit::PixelSize roomy{std::max(largest.width, m_largest.width), std::max(largest.height, m_largest.height)};
        if (roomy != m_largest) SDL_SetWindowMaximumSize(m_window, roomy.width, roomy.height);
        m_size = size;
        // Each size once: the turns ask for the same few sizes over and over, and a manager's answer
        // to an early request may come after several later ones.
        if (std::find(m_asked.begin(), m_asked.end(), size) == m_asked.end()) m_asked.push_back(size);
        if (m_asked.size() > 8) m_asked.erase(m_asked.begin());
        int ww = 0, wh = 0, x = 0, y = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        SDL_GetWindowPosition(m_window, &x, &y);
        // (SDL waits a moment for the manager after each request: none is made that changes nothing.)
        if (kit::PixelSize{ww, wh} != size) SDL_SetWindowSize(m_window, size.width, size.height);
        if (x != client.x || y != client.y) SDL_SetWindowPosition(m_window, client.x, client.y);
        if (largest != roomy) SDL_SetWindowMaximumSize(m_window, largest.width, largest.height);
        m_largest = largest;
    }

    bool maximised() const {
        return (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) != 0;
    }

    // Whether a window of this size lies inside the work area with its frame.
    bool fitsIn(kit::PixelSize size, kit::ScreenRect area) const {
        return size.width + m_decorations.left + m_decorations.right <= area.width &&
               size.height + m_decorations.top + m_decorations.bottom <= area.height;
    }

    // Whether the window's size is one the program asked for lately, or that size as the window
    // manager rounded it to the aspect it keeps.
    bool askedFor(kit::PixelSize s) const {
        return std::any_of(m_asked.begin(), m_asked.end(), [s](const kit::PixelSize& a) { return nearSize(a, s); });
    }
    // Whether a size is this one as a window manager may round it (to the aspect it keeps).
    static bool nearSize(kit::PixelSize a, kit::PixelSize b) {
        return std::abs(a.width - b.width) <= 2 && std::abs(a.height - b.height) <= 2;
    }

    // The window manager's frame around the window (none without a window manager).
    void updateDecorations() {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) == 0)
            m_decorations = {std::max(0, left), std::max(0, top), std::max(0, right), std::max(0, bottom)};
    }

    SDL_Window* m_window = nullptr;
    int m_badge = 0;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    SDL_Surface* m_surface = nullptr;
    PresentPath m_path = PresentPath::Texture;
    int m_texW = 0, m_texH = 0;
    int m_canvasW = 0, m_canvasH = 0;
    kit::Size m_points;  // the device's screen the window shows now
    kit::ScreenFit m_fit;
    double m_density = 1;
    // The scale the window was opened at or the user gave it by resizing; the size the window has
    // (as asked for, or as the user made it); the sizes the program asked for lately; the largest
    // size allowed.
    double m_chosenScale = 1;
    int m_least = 1;  // the least width and height (pixels)
    kit::PixelSize m_size;
    std::vector<kit::PixelSize> m_asked;
    kit::PixelSize m_largest;
    // The device's screen the window showed before it last turned, and the window's size then.
    struct Shape {
        kit::Size points;
        kit::PixelSize size;
    };
    std::optional<Shape> m_before;
    // A step of the program's own under way: the size it asked for, the last size the window had
    // meanwhile, how many times more the size may be asked for, and the screen whose aspect the
    // window keeps once it has that size.
    struct OwnStep {
        kit::PixelSize size;
        kit::PixelSize seen;
        int asksLeft = 0;
        kit::Size points;
    };
    std::optional<OwnStep> m_step;
    kit::PixelSize m_fitted;  // the window size the picture was last fitted to
    bool m_userSized = false;
    bool m_judgeSize = false;                     // the window's size changed: whose size it is waits for judgeSize
    std::optional<kit::PixelSize> m_unconfirmed;  // a size of the user's, until the manager answers
    int m_answersAwaited = 0;                     // the manager's answers still to come
    bool m_changedSinceQuestion = false;          // the window's size or state, since the last question
    Uint64 m_askedAt = 0;                         // when the last question was asked
    static constexpr Uint64 kLongestAnswerMs = 20000;
    Uint64 m_openedAt = 0;
    kit::WindowDecorations m_decorations;
    bool m_stale = true;
};

class WindowHost {
public:
    explicit WindowHost(SdlWindow& sdl) : m_sdl(sdl) {}

    // Draws the key window where its picture changed.
    void draw() {
        // The screen saver follows the application's idle timer.
        const bool keepAwake = kit::Application::shared().idleTimerDisabled;
        if (keepAwake != m_keepAwake) {
            m_keepAwake = keepAwake;
            if (keepAwake)
                SDL_DisableScreenSaver();
            else
                SDL_EnableScreenSaver();
        }
        kit::Window* w = keyWindow();
        if (!w) return;
        auto& renderer = kit::Renderer::shared();
        // What the window manager and the user did to the window meanwhile (a tour reads no
        // events until it ends, but the window follows them).
        m_sdl.followSize();
        m_sdl.judgeSize();
        m_sdl.followFrame();
        m_sdl.fitToDevice();
        m_sdl.showBadge(kit::Application::shared().applicationIconBadgeNumber);
        bool changed = false;
        const kit::Canvas& canvas = renderer.update(*w, &changed);
        if (changed || m_sdl.isStale()) m_sdl.present(canvas, renderer.damage());
    }

    // One event; returns false when the program should end.
    bool handle(const SDL_Event& e) {
        kit::Window* w = keyWindow();
        double now = kit::RunLoop::main().now();
        switch (e.type) {
            case SDL_QUIT:
                return false;
            case SDL_SYSWMEVENT:
                m_sdl.followSystemEvent(e.syswm.msg);
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_EXPOSED:
                        m_sdl.represent();
                        break;
                    // The picture is drawn again at the new size (by the next draw).
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        m_sdl.refit();
                        break;
                    // Leaving the window (or minimising it) is the application resigning active;
                    // coming back is it becoming active again.
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_MINIMIZED:
                        kit::Application::shared().resignActive();
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_RESTORED:
                        kit::Application::shared().becomeActive();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                // A press on the bars beside the picture touches nothing.
                if (w && e.button.button == SDL_BUTTON_LEFT) {
                    if (auto p = m_sdl.toPoints(e.button.x, e.button.y)) {
                        m_pressed = true;
                        w->sendTouch(kit::TouchPhase::Began, *p, now);
                    }
                }
                break;
            case SDL_MOUSEMOTION:
                if (w && m_pressed)
                    w->sendTouch(kit::TouchPhase::Moved, m_sdl.toPointsOnPicture(e.motion.x, e.motion.y), now);
                break;
            case SDL_MOUSEBUTTONUP:
                if (w && m_pressed && e.button.button == SDL_BUTTON_LEFT) {
                    m_pressed = false;
                    w->sendTouch(kit::TouchPhase::Ended, m_sdl.toPointsOnPicture(e.button.x, e.button.y), now);
                }
                break;
            case SDL_MOUSEWHEEL:
                // The wheel (or a touchpad's two-finger scroll, in parts of a click) scrolls the
                // scroll view under the pointer, turns the card picker, and zooms the map (away
                // from the user: in).
                if (w) {
                    int mx = 0, my = 0;
                    SDL_GetMouseState(&mx, &my);
                    double clicks = e.wheel.preciseY;
                    if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) clicks = -clicks;
                    if (auto p = m_sdl.toPoints(mx, my); p && clicks != 0) w->sendScroll(*p, clicks);
                }
                break;
            case SDL_TEXTINPUT:
                if (w) w->sendText(e.text.text);
                break;
            case SDL_KEYDOWN: {
                auto key = e.key.keysym.sym;
                bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
                if (key == SDLK_BACKSPACE && w)
                    w->sendBackspace();
                else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && w)
                    w->sendReturn();
                else if (key == SDLK_ESCAPE && w)
                    kit::goBack(w->rootViewController().get());
                else if (key == SDLK_F5 || (ctrl && key == SDLK_r))
                    rotate();
                else if (ctrl && key == SDLK_q)
                    return false;
                break;
            }
            default:
                break;
        }
        return true;
    }

    // The device turns a quarter to the left, then to the right, then back upright.
    void rotate() {
        auto current = kit::Device::current().orientation;
        auto next = current == kit::Orientation::Portrait        ? kit::Orientation::LandscapeLeft
                    : current == kit::Orientation::LandscapeLeft ? kit::Orientation::LandscapeRight
                                                                 : kit::Orientation::Portrait;
        if (!kit::Application::shared().setDeviceOrientation(next))
            kit::log(std::string("The device turns to ") + kit::orientationName(next) + "; the screen stays in " +
                     kit::orientationName(kit::Application::shared().interfaceOrientation()));
    }

private:
    SdlWindow& m_sdl;
    bool m_pressed = false;
    bool m_keepAwake = true;  // SDL starts with the screen saver off; the first draw sets it
};

int runWindowHost(const HostOptions& options) {
    if (auto ready = kit::requireEngine(kit::Engine::Window); !ready) {
        printError("Cannot open a window (" + ready.error().description + "); run with --headless");
        return 1;
    }
    // A click that makes the window the active one is a touch like any other. SDL drops a press
    // that comes within a few milliseconds of the focus, and a click-to-focus window manager
    // (openbox, icewm...) hands the focus over with the very press: without this, the first click
    // after working in another window (or after the manager took the focus away) is lost.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SIGINT and SIGTERM are the host's (EndingSignals), not turned into SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    installXErrorLog();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        printError(std::string("Cannot open a window (") + SDL_GetError() + "); run with --headless");
        return 1;
    }
    // Without a display SDL falls back to an invisible window; unless that was asked for, say so.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "There is no display to open a window on; run with --headless\n");
        SDL_Quit();
        return 1;
    }
    int status = 0;
    {
        SdlWindow sdl;
        kit::Application::setDesktopHandoffByDefault(true);
        if (auto st = startApplication(options); !st) {
            printError(st.error().description);
            SDL_Quit();
            return 1;
        }
        if (!sdl.open("Umbrascope")) {
            printError(std::string("Cannot open a window: ") + SDL_GetError());
            kit::Application::shared().terminate();
            SDL_Quit();
            return 1;
        }
        WindowHost host(sdl);
        SDL_StartTextInput();
        auto& loop = kit::RunLoop::main();
        host.draw();

        if (!options.script.empty()) {
            // The tour plays in the window (on the clock chosen): each loop turn that ran something
            // shows the result.
            loop.setAfterTurnHook([&host] {
                SDL_PumpEvents();
                if (auto* w = keyWindow()) w->layoutIfNeeded();
                host.draw();
            });
            status = runScript(options.script, options);
            loop.setAfterTurnHook(&tickAnimations);
        }

        // A tour ends the program when it is over (unless it ends with `stay`); otherwise the window
        // runs until closed.
        bool running = (options.script.empty() || (status == 0 && tourStays())) && !endingSignal();
        // Work that other threads hand to the run loop wakes the window's event wait with one
        // event (one at a time: the flag is cleared when it is taken).
        const Uint32 wakeEvent = SDL_RegisterEvents(1);
        std::atomic<bool> wakePending{false};
        // With nothing scheduled the wait is still bounded, in case the system clock was set back
        // under a scheduled task; without a wake event, other threads' work is picked up within a
        // short bound instead.
        const double longestWait = wakeEvent != Uint32(-1) ? 60 : 0.05;
        if (wakeEvent != Uint32(-1)) {
            loop.setWakeHandler([wakeEvent, &wakePending] {
                if (wakePending.exchange(true)) return;
                SDL_Event e{};
                e.type = wakeEvent;
                if (SDL_PushEvent(&e) != 1) wakePending = false;
            });
        }
        const int eventFd = sdl.eventDescriptor();
        while (running) {
            pumpHost();
            if (endingSignal()) break;  // SIGINT, SIGTERM, SIGHUP: as Ctrl+Q
            host.draw();
            // Sleep until the next task, the next animation frame, an event or work from another
            // thread.
            double wait = loop.timeUntilNextTask();
            if (wait < 0 || wait > longestWait) wait = longestWait;
            if (kit::Renderer::shared().isAnimating()) wait = std::min(wait, 1.0 / 60);
            if (sdl.awaitsFrame() || sdl.awaitsAnswer()) wait = std::min(wait, 0.05);
            SDL_Event e;
            bool got = false;
            if (loop.sourcesActive()) {
                // Sockets in flight: sleep on them and on the window's own events together, so a
                // reply is read as soon as it comes. Events already taken from the display are
                // handled first.
                SDL_PumpEvents();
                if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
                    loop.waitForSources(eventFd >= 0 ? wait : std::min(wait, 0.01), eventFd);
                got = SDL_PollEvent(&e) != 0;
            } else {
                got = SDL_WaitEventTimeout(&e, std::max(1, int(std::ceil(wait * 1000)))) != 0;
            }
            if (got) {
                do {
                    if (e.type == wakeEvent) {
                        wakePending = false;
                        continue;
                    }
                    if (!host.handle(e)) running = false;
                } while (running && SDL_PollEvent(&e));
            }
        }
        // Other threads wake the window no more (once this returns no wake-up is under way): the
        // window is about to go. (One sent just before may still reach the X server after the
        // window has gone: the X error log takes that error.)
        loop.setWakeHandler(nullptr);
        SDL_StopTextInput();
        kit::Application::shared().terminate();
        if (auto st = kit::OutputRecorder::shared().stop(); !st) {
            printError(st.error().description);
            if (status == 0) status = 1;
        }
    }
    SDL_Quit();
    return exitStatusAfter(status);
}

}  // namespace

void installDrawingHosts() {
    kit::RunLoop::main().setAfterTurnHook(&tickAnimations);
    setShotWriter(&writeShot);
    setWindowHost(&runWindowHost);
}

// Under LeakSanitizer: the font and toolkit libraries keep process-lifetime caches that are never
// freed; they are not our leaks. (Weak, so a test program's own list takes precedence.)
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib\nleak:libgobject\nleak:libpango\nleak:libespeak-ng\n"
           "leak:libportaudio\nleak:libasound\nleak:libSDL2\nleak:libX11\nleak:libdbus\n";
}
