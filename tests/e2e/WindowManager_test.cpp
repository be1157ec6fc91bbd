// The program's window under real window managers (openbox, icewm) on a screen whose work area a panel
// makes smaller, driven as a person would with xdotool: the window and its frame lie inside the
// work area when it opens, after resizes to sizes of other shapes and a drag of its corner, and
// after turns and trips into the spirit box and back, each of which brings back the same size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"

// Last: Xlib defines names such as Status and None as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool inside(const Box& o) const {
        return x >= o.x && y >= o.y && x + width <= o.x + o.width && y + height <= o.y + o.height;
    }
    friend std::ostream& operator<<(std::ostream& os, const Box& b) {
        return os << b.width << "x" << b.height << " at " << b.x << "," << b.y;
    }
};

bool toolsPresent(const char* manager) {
    for (const char* tool : {"Xvfb", manager, "xdotool"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) return false;
    return true;
}

// A screen with a window manager and (unless told otherwise) a panel along its bottom edge, and the
// program's window on it.
class Desk {
public:
    static constexpr int panelHeight = 32;

    Desk(const std::string& manager, int width, int height, const fs::path& home, bool withPanel = true)
        : m_x(std::to_string(width) + "x" + std::to_string(height) + "x24"),
          m_home(home),
          m_width(width),
          m_height(height) {
        if (m_x.display().empty()) return;
        m_display = XOpenDisplay(m_x.display().c_str());
        if (!m_display) return;
        m_root = DefaultRootWindow(m_display);
        // The program's answers to pings come to the root window.
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        // A window that went away meanwhile is not the test's failure (Xlib would end the process).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The panel is there before the manager starts, which takes it in with the windows it finds.
        if (withPanel) makePanel();
        if (manager == "icewm") {
            // Without its own task bar, so that the panel alone makes the work area smaller.
            fs::create_directories(m_home / ".icewm");
            std::ofstream(m_home / ".icewm" / "preferences") << "ShowTaskBar=0\n";
            m_wm = spawn({"icewm"}, "manager.log");
        } else {
            m_wm = spawn({manager, "--sm-disable"}, "manager.log");
        }
        const int panel = withPanel ? panelHeight : 0;
        m_ready = waitFor([&] { return workArea().height == m_height - panel; });
    }
    ~Desk() {
        // The program ends on SIGTERM as on quit, the manager on SIGTERM too; one that does not
        // within a minute is the test's failure, with its stacks (not a suite that hangs).
        for (auto [pid, name] : {std::pair{m_app, "the program"}, std::pair{m_wm, "the window manager"}}) {
            std::string report;
            if (!kit::test::endChild(pid, SIGTERM, 60, &report))
                ADD_FAILURE() << name << " did not end on SIGTERM: " << report << "\n" << programLog();
        }
        if (m_display) XCloseDisplay(m_display);
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    bool ready() const { return m_ready; }

    // The work area the window manager reports (the screen less the panel).
    Box workArea() {
        auto a = cardinals(m_root, "_NET_WORKAREA");
        return a.size() >= 4 ? Box{int(a[0]), int(a[1]), int(a[2]), int(a[3])} : Box{};
    }

    // Starts the program in its window and waits for the window to be managed.
    bool startProgram(const std::vector<std::string>& args) {
        std::vector<std::string> argv{UMBRASCOPE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        m_app = spawn(argv, "program.log");
        if (!waitFor([&] { return (m_window = findWindow("Umbrascope")) != 0; })) return false;
        XSelectInput(m_display, m_window, StructureNotifyMask);
        return true;
    }

    // Ends the program (and forgets its output) and waits for its window to go.
    void stopProgram() {
        std::string report;
        if (!kit::test::endChild(m_app, SIGTERM, 60, &report))
            ADD_FAILURE() << "the program did not end on SIGTERM: " << report << "\n" << programLog();
        m_app = -1;
        m_window = 0;
        waitFor([&] { return findWindow("Umbrascope") == 0; });
        fs::remove(m_home / "program.log");
    }

    std::string programLog(const char* name = "program.log") const {
        std::ifstream in(m_home / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The window's client area, and the whole window with the frame the manager reports.
    Box client() {
        XWindowAttributes a{};
        if (!m_window || !XGetWindowAttributes(m_display, m_window, &a)) return {};
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, m_root, 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }
    bool framed() { return cardinals(m_window, "_NET_FRAME_EXTENTS").size() == 4; }
    Box outer() {
        Box c = client();
        auto e = cardinals(m_window, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
        if (e.size() != 4) return c;
        return {c.x - int(e[0]), c.y - int(e[2]), c.width + int(e[0] + e[1]), c.height + int(e[2] + e[3])};
    }
    bool outerInsideWorkArea() { return framed() && outer().inside(workArea()); }

    // Runs xdotool with these arguments; the window's id stands for "%w".
    bool xdotool(std::vector<std::string> args) {
        for (auto& a : args)
            if (a == "%w") a = std::to_string(m_window);
        args.insert(args.begin(), "xdotool");
        pid_t pid = spawn(args, "xdotool.log");
        int status = 0;
        if (pid <= 0) return false;
        if (!kit::test::waitForChild(pid, 60, &status)) {
            ADD_FAILURE() << "xdotool did not end within a minute; its threads:\n" << kit::test::stacksOf(pid);
            kit::test::endChild(pid, SIGKILL, 60);
            return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Resizes the window as a user's tool would (a request to the manager), and waits for the
    // manager's answer: a configuration of the window made after the request (an event the
    // server sent before it, still queued, does not count).
    bool resizeTo(int width, int height) {
        const unsigned long request = NextRequest(m_display);
        XResizeWindow(m_display, m_window, unsigned(width), unsigned(height));
        XFlush(m_display);
        return waitFor([&] { return m_configuredSerial >= request; });
    }

    // Drags the bottom right corner of the frame by about this many pixels to the right, as a
    // person does: the button goes down on the corner, the pointer moves on a pixel at a time until
    // the manager has taken the press and resizes the window (it is wider than it was), then on to
    // the end, and only then does the button come up. On failure, `why` says what the press met.
    bool dragCornerRight(int pixels, std::string* why) {
        const Box o = outer();
        const int width = client().width;
        const int x = o.x + o.width - 2, y = o.y + o.height - 2;
        std::ostringstream seen;
        seen << "pressed at " << x << "," << y << " on window " << o;
        if (!xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"})) {
            *why = seen.str() + ": xdotool failed";
            return false;
        }
        const bool down = waitFor([&] { return buttonDown(); });
        const bool onFrame = topLevelUnderPointer() == frameOf(m_window);
        seen << (onFrame ? " (its frame)" : " (not its frame)") << (down ? "" : ", never held by the server");
        bool grown = false;
        if (down && onFrame)
            for (int step = 0; step < 60 && !grown; ++step)
                grown = xdotool({"mousemove", std::to_string(x + pixels / 2 + step), std::to_string(y)}) &&
                        waitFor([&] { return client().width > width; }, 2);
        grown = grown && xdotool({"mousemove", std::to_string(x + pixels), std::to_string(y)});
        const bool up = xdotool({"mouseup", "1"});
        seen << "; then window " << outer() << (grown ? "" : ", not wider") << (up ? "" : ", the button still down");
        *why = seen.str();
        return grown && up;
    }

    // The top-level window under the pointer, and the one holding a window (its frame if managed).
    Window topLevelUnderPointer() {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child;
    }
    Window frameOf(Window w) {
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, w, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root || parent == 0) return w;
            w = parent;
        }
    }

    // Another program's window in the top left corner of the work area, made the active one (as
    // when the person worked in a terminal meanwhile); returns whether the manager made it so.
    bool focusAnotherWindow() {
        if (!m_other) {
            m_other = XCreateSimpleWindow(m_display, m_root, 0, 0, 120, 80, 0, 0, 0x808080);
            XStoreName(m_display, m_other, "Another program");
            XMapWindow(m_display, m_other);
            XFlush(m_display);
            if (!waitFor([&] { return cardinals(m_other, "_NET_FRAME_EXTENTS").size() == 4; })) return false;
        }
        return xdotool({"windowactivate", std::to_string(m_other)}) &&
               waitFor([&] { return activeWindow() == m_other; });
    }
    // Maximises the window or restores it, as its title bar does (a request to the manager).
    void setMaximised(bool on) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = m_window;
        e.xclient.message_type = XInternAtom(m_display, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0;
        e.xclient.data.l[1] = long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        e.xclient.data.l[2] = long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        e.xclient.data.l[3] = 2;  // a person's request
        XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(m_display);
    }
    bool maximised() {
        const auto state = cardinals(m_window, "_NET_WM_STATE");
        const long vertical = long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        return std::find(state.begin(), state.end(), vertical) != state.end();
    }

    // Waits for the program to end by itself; its exit status, or -1 (still running, or killed).
    int waitForExit(double seconds = 60) {
        int status = -1;
        bool ended = waitFor(
            [&] {
                int st = 0;
                if (m_app <= 0 || waitpid(m_app, &st, WNOHANG) != m_app) return false;
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return true;
            },
            seconds);
        if (ended) {
            m_app = -1;
            m_window = 0;
        }
        return status;
    }

    // Waits until the program has read everything sent to its window so far and drawn after it
    // (it answers a ping as it reads its events: a second ping is answered only after the draw
    // that followed the first), and the manager has answered what the program asked of it
    // meanwhile (a request of the test's own, made after those, is answered after them); again
    // while that changed the window's size.
    bool settle() {
        for (int round = 0; round < 5; ++round) {
            const Box before = client();
            if (!pingProgram() || !pingProgram() || !pingManager()) return false;
            const Box after = client();
            if (after.width == before.width && after.height == before.height) return true;
        }
        return false;
    }

    // Whether the X server holds the first button down (it has taken the press).
    bool buttonDown() {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        return XQueryPointer(m_display, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask) && (mask & Button1Mask);
    }

    Window activeWindow() {
        auto a = cardinals(m_root, "_NET_ACTIVE_WINDOW");
        return a.empty() ? 0 : Window(a[0]);
    }
    Window programWindow() const { return m_window; }

    // Clicks a point of the client area.
    bool click(int x, int y) {
        Box c = client();
        return xdotool({"mousemove", std::to_string(c.x + x), std::to_string(c.y + y), "click", "1"});
    }

    // Polls (reading the display's events meanwhile) until `ok`, for at most `seconds` (room for
    // a loaded machine and the sanitizer builds).
    bool waitFor(const std::function<bool()>& ok, double seconds = 30) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            drainEvents();
            if (ok()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, 20);
        }
    }

private:
    bool pingProgram() {
        const long stamp = ++m_pingsSent;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = m_window;
        e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(m_display, "_NET_WM_PING", False));
        e.xclient.data.l[1] = stamp;
        e.xclient.data.l[2] = long(m_window);
        XSendEvent(m_display, m_window, False, NoEventMask, &e);
        XFlush(m_display);
        return waitFor([&] { return m_pong >= stamp; });
    }
    // The manager answers a request for the frame it would give a new window by setting it.
    bool pingManager() {
        Window probe = XCreateSimpleWindow(m_display, m_root, 0, 0, 10, 10, 0, 0, 0);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = probe;
        e.xclient.message_type = XInternAtom(m_display, "_NET_REQUEST_FRAME_EXTENTS", False);
        e.xclient.format = 32;
        XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(m_display);
        const bool answered = waitFor([&] { return cardinals(probe, "_NET_FRAME_EXTENTS").size() == 4; });
        XDestroyWindow(m_display, probe);
        XFlush(m_display);
        return answered;
    }

    std::vector<long> cardinals(Window w, const char* name) {
        // (Atoms and cardinals alike: 32-bit items come as longs.)
        std::vector<long> out;
        Atom actual = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, w, XInternAtom(m_display, name, False), 0, 64, False, AnyPropertyType,
                               &actual, &format, &n, &after, &data) == Success &&
            data && format == 32) {
            auto* v = reinterpret_cast<long*>(data);
            out.assign(v, v + n);
        }
        if (data) XFree(data);
        return out;
    }

    Window findWindow(const std::string& title) {
        for (long w : cardinals(m_root, "_NET_CLIENT_LIST")) {
            char* name = nullptr;
            bool match = XFetchName(m_display, Window(w), &name) && name && std::string(name).rfind(title, 0) == 0;
            if (name) XFree(name);
            if (match) return Window(w);
        }
        return 0;
    }

    // A dock along the bottom edge that reserves its height (as a desktop's task bar does).
    void makePanel() {
        Window panel =
            XCreateSimpleWindow(m_display, m_root, 0, m_height - panelHeight, m_width, panelHeight, 0, 0, 0x303030);
        Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(m_display, panel, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
        long strut[12] = {0, 0, 0, panelHeight, 0, 0, 0, 0, 0, 0, 0, m_width - 1};
        XChangeProperty(m_display, panel, XInternAtom(m_display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
        XChangeProperty(m_display, panel, XInternAtom(m_display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
        XMapWindow(m_display, panel);
        XFlush(m_display);
    }

    void drainEvents() {
        while (XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type == ClientMessage && e.xclient.window == m_root &&
                e.xclient.data.l[0] == long(XInternAtom(m_display, "_NET_WM_PING", False)))
                m_pong = std::max(m_pong, e.xclient.data.l[1]);
            if (e.type == ConfigureNotify && e.xconfigure.window == m_window)
                m_configuredSerial = std::max(m_configuredSerial, e.xconfigure.serial);
        }
    }

    // Starts a program on the display (without the tests' dummy video driver), its output in a
    // file of the home.
    pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("SDL_VIDEODRIVER=", 0) != 0 && s.rfind("HOME=", 0) != 0)
                env.push_back(s);
        }
        env.push_back("DISPLAY=" + m_x.display());
        env.push_back("HOME=" + m_home.string());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        std::string logPath = (m_home / log).string();
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            int in = open("/dev/null", O_RDONLY);
            if (fd >= 0) dup2(fd, 1), dup2(fd, 2);
            if (in >= 0) dup2(in, 0);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    kit::test::XvfbDisplay m_x;
    fs::path m_home;
    int m_width, m_height;
    Display* m_display = nullptr;
    Window m_root = 0, m_window = 0, m_other = 0;
    pid_t m_wm = -1, m_app = -1;
    bool m_ready = false;
    long m_pingsSent = 0, m_pong = 0;      // the pings sent to the program, the latest it answered
    unsigned long m_configuredSerial = 0;  // the latest serial of a configuration of the window seen
};

// The talker chooser's spirit box button and the device's screen, in points (from a headless run).
struct Chooser {
    kit::Rect spiritBox;
    double pointsW = 0, pointsH = 0;
};
Chooser chooserOf(const fs::path& home, const char* device) {
    auto dump = home / "talk.json";
    auto tour =
        e2e::runTour(home, "wait 2\ntab 1\nwait 1\ndump " + dump.string() + "\n", "--device " + std::string(device));
    EXPECT_EQ(tour.status, 0) << tour.output;
    auto talk = e2e::readJson(dump);
    auto button = e2e::frameIn(talk, "btSpiritBox");
    auto* window = e2e::get(talk, "window");
    auto* frame = window ? e2e::get(*window, "frame") : nullptr;
    if (!button || !frame || !frame->isArray() || frame->asArray().size() < 4) {
        ADD_FAILURE() << "no spirit box button or window frame in the dump";
        return {};
    }
    return {*button, *frame->asArray()[2].toDouble(), *frame->asArray()[3].toDouble()};
}

const char* const kChooserShown = "The talker chooser is shown";

// The program on the talker chooser, left for the person at the window.
bool startAtTheChooser(Desk& desk, const char* device, const fs::path& deskHome) {
    std::ofstream(deskHome / "talk.txt") << "wait 2\ntab 1\nwait 0.5\nlog " << kChooserShown << "\nstay\n";
    return desk.startProgram({"--device", device, "--audio", "null", "--home", (deskHome / "app").string(), "--script",
                              (deskHome / "talk.txt").string()});
}

// Clicks the spirit box button where the window shows it (the picture centred, in the device's
// aspect).
bool clickSpiritBox(Desk& desk, const Chooser& chooser) {
    Box w = desk.client();
    double scale = std::min(w.width / chooser.pointsW, w.height / chooser.pointsH);
    return desk.click(int((w.width - chooser.pointsW * scale) / 2 + chooser.spiritBox.midX() * scale),
                      int((w.height - chooser.pointsH * scale) / 2 + chooser.spiritBox.midY() * scale));
}

struct DeskCase {
    const char* manager;
    const char* device;
    int width, height;
    friend void PrintTo(const DeskCase& c, std::ostream* os) {
        *os << c.device << " under " << c.manager << " on " << c.width << "x" << c.height;
    }
};

class WindowUnderManager : public ::testing::TestWithParam<DeskCase> {};

TEST_P(WindowUnderManager, StaysInTheWorkAreaAndKeepsItsSizeOnTurns) {
    const DeskCase& c = GetParam();
    if (!toolsPresent(c.manager))
        GTEST_SKIP() << "Xvfb, " << c.manager << " or xdotool is missing (scripts/install-deps installs them)";
    kit::test::TempDir home;
    Chooser chooser;
    ASSERT_NO_FATAL_FAILURE(chooser = chooserOf(home.path(), c.device));
    const double pointsW = chooser.pointsW, pointsH = chooser.pointsH;

    fs::path deskHome = home.path() / "desk";
    fs::create_directories(deskHome);
    Desk desk(c.manager, c.width, c.height, deskHome);
    ASSERT_TRUE(desk.ready()) << "the window manager or its panel did not come up (work area " << desk.workArea()
                              << ")\n"
                              << desk.programLog("manager.log");
    Box area = desk.workArea();
    ASSERT_EQ(area.height, c.height - Desk::panelHeight);
    ASSERT_TRUE(startAtTheChooser(desk, c.device, deskHome)) << desk.programLog();

    // At the start: framed, inside the work area, and as tall as it lets the window be.
    EXPECT_TRUE(desk.waitFor([&] { return desk.outerInsideWorkArea() && desk.outer().height >= area.height - 2; }))
        << "window " << desk.outer() << ", work area " << area;
    const Box opened = desk.client();
    auto shown = [&desk](const std::string& line) {
        return [&desk, line] { return desk.programLog().find(line) != std::string::npos; };
    };
    // A person resizes the window once it has opened: the program has placed it, and the manager
    // has carried that out. (Resizes sent while the program's own first placement is still on its
    // way to the manager are undone by it: the window would stay as large as it opened.)
    ASSERT_TRUE(desk.waitFor(shown(kChooserShown))) << desk.programLog();
    ASSERT_TRUE(desk.settle());

    // Resized by the user to other shapes: never beyond the work area, always in the device's
    // shape (to a pixel) and no smaller than the least size, a third of the shorter side.
    const int least = int(std::lround(std::min(pointsW, pointsH) / 3));
    auto inShape = [&] {
        Box b = desk.client();
        double s = std::min(b.width / pointsW, b.height / pointsH);
        return desk.outerInsideWorkArea() && std::abs(b.width - pointsW * s) <= 1.5 &&
               std::abs(b.height - pointsH * s) <= 1.5 && b.width >= least && b.height >= least;
    };
    for (auto [w, h] : {std::pair{200, 400}, {500, 700}, {200, 400}, {1000, 700}, {1300, 700}, {200, 400}}) {
        ASSERT_TRUE(desk.resizeTo(w, h)) << w << "x" << h;
        // (Where the manager lets the window out of the shape or the limits, the program takes it back.)
        EXPECT_TRUE(desk.waitFor(inShape)) << "after a resize to " << w << "x" << h << ": window " << desk.outer()
                                           << ", client " << desk.client() << ", work area " << area;
    }
    // A drag of its corner, from a small size to more than the work area holds. (The size the
    // program brings the window back to comes after the manager's: wait for it each time.)
    ASSERT_TRUE(desk.resizeTo(200, 400));
    EXPECT_TRUE(desk.waitFor(inShape)) << "after a resize to 200x400: client " << desk.client();
    ASSERT_TRUE(desk.settle());
    const Box small = desk.client();
    std::string drag;
    ASSERT_TRUE(desk.dragCornerRight(c.width / 2, &drag)) << drag << "\n" << desk.programLog();
    EXPECT_TRUE(desk.waitFor([&] { return desk.client().width > small.width && inShape(); }))
        << "the drag resized the window: window " << desk.outer() << ", client " << desk.client() << ", work area "
        << area;

    // A trip into the spirit box (it shows in landscape) and back, and turns there (F5: upright,
    // to the left, to the right; the spirit box takes each): each shape comes back at the size the
    // window had in it, upright the one the user gave it.
    const Box given = desk.client();
    auto sameAs = [&](const Box& shape) {
        return [&desk, shape] {
            Box b = desk.client();
            return b.width == shape.width && b.height == shape.height && desk.outerInsideWorkArea();
        };
    };
    ASSERT_TRUE(clickSpiritBox(desk, chooser));
    ASSERT_TRUE(desk.waitFor([&] { return desk.client().width > desk.client().height && desk.outerInsideWorkArea(); }))
        << "into the spirit box: window " << desk.outer() << ", work area " << area << "\n"
        << desk.programLog();
    const Box box = desk.client();
    // Upright again the first time: the size the user gave, as the manager keeps the aspect (a
    // pixel or two off it); every time after: that size exactly.
    Box upright;
    ASSERT_TRUE(desk.xdotool({"key", "F5"}));
    ASSERT_TRUE(desk.waitFor([&] {
        Box b = desk.client();
        return std::abs(b.width - given.width) <= 2 && std::abs(b.height - given.height) <= 2 &&
               desk.outerInsideWorkArea();
    })) << "upright: "
        << desk.client() << ", not " << given;
    upright = desk.client();
    ASSERT_TRUE(desk.xdotool({"key", "F5"}));
    ASSERT_TRUE(desk.waitFor(sameAs(box))) << "turned back: " << desk.client() << ", not " << box;
    ASSERT_TRUE(desk.xdotool({"key", "F5"}));  // from the left to the right: the same shape
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_TRUE(desk.xdotool({"key", "F5"}));
        ASSERT_TRUE(desk.waitFor(sameAs(upright))) << "turn " << turn << ": " << desk.client() << ", not " << upright;
        ASSERT_TRUE(desk.xdotool({"key", "F5"}));
        ASSERT_TRUE(desk.waitFor(sameAs(box))) << "turn " << turn << ": " << desk.client() << ", not " << box;
        ASSERT_TRUE(desk.xdotool({"key", "F5"}));  // from the left to the right: the same shape
    }
    ASSERT_TRUE(desk.xdotool({"key", "Escape"}));
    ASSERT_TRUE(desk.waitFor(sameAs(upright))) << "back: " << desk.client() << ", not " << upright;

    // Ten trips in a row (a tour, so that each starts once the last has ended) from the window as
    // it opens: it ends at the size it opened at the first time.
    desk.stopProgram();
    std::string trips = "wait 2\ntab 1\nwait 0.5\n";
    for (int trip = 0; trip < 10; ++trip) trips += "tap btSpiritBox\nwait 0.6\nback\nwait 0.6\n";
    std::ofstream(deskHome / "trips.txt") << trips << "log Ten trips made\nstay\n";
    ASSERT_TRUE(desk.startProgram({"--device", c.device, "--audio", "null", "--home", (deskHome / "app").string(),
                                   "--script", (deskHome / "trips.txt").string()}))
        << desk.programLog();
    ASSERT_TRUE(desk.waitFor(shown("Ten trips made"), 120)) << desk.programLog();
    EXPECT_TRUE(desk.waitFor(sameAs(opened))) << "after ten trips: " << desk.client() << ", not " << opened;
}

// The click that makes the window the active one again is a click like any other: a person back
// from another program clicks the spirit box button once, and the spirit box opens. (The window
// layer drops a press that comes with the focus unless told otherwise, and a click-to-focus
// manager always hands the focus over with the press.)
TEST_P(WindowUnderManager, TheClickThatBringsTheWindowBackIsNotLost) {
    const DeskCase& c = GetParam();
    if (!toolsPresent(c.manager))
        GTEST_SKIP() << "Xvfb, " << c.manager << " or xdotool is missing (scripts/install-deps installs them)";
    kit::test::TempDir home;
    Chooser chooser;
    ASSERT_NO_FATAL_FAILURE(chooser = chooserOf(home.path(), c.device));
    fs::path deskHome = home.path() / "desk";
    fs::create_directories(deskHome);
    Desk desk(c.manager, c.width, c.height, deskHome);
    ASSERT_TRUE(desk.ready()) << desk.programLog("manager.log");
    ASSERT_TRUE(startAtTheChooser(desk, c.device, deskHome)) << desk.programLog();
    ASSERT_TRUE(desk.waitFor([&] { return desk.programLog().find(kChooserShown) != std::string::npos; }))
        << desk.programLog();
    ASSERT_TRUE(desk.waitFor([&] { return desk.outerInsideWorkArea(); }));

    ASSERT_TRUE(desk.focusAnotherWindow()) << "the manager did not activate the other window";
    ASSERT_TRUE(clickSpiritBox(desk, chooser));
    EXPECT_TRUE(desk.waitFor([&] { return desk.activeWindow() == desk.programWindow(); }))
        << "the click did not make the window the active one";
    EXPECT_TRUE(desk.waitFor([&] { return desk.client().width > desk.client().height; }, 10))
        << "one click on the spirit box button from another window did not open it: window " << desk.client() << "\n"
        << desk.programLog();
}

// Maximised from the title bar, in the spirit box or before it, and restored there or left while
// maximised: leaving the box gives back the size the person gave the window, exactly. A size the
// manager reports in between is never taken for the person's: the maximised one, told from the
// order of the manager's events, once made the window come back two pixels smaller or as large as
// the screen holds; and the landscape size the manager gives back as leaving the box restores the
// window made it come back 249x539 for 250x541, or at the least size.
TEST(WindowUnderOpenbox, AMaximisedSpiritBoxGivesBackTheSizeGiven) {
    if (!toolsPresent("openbox")) GTEST_SKIP() << "Xvfb, openbox or xdotool is missing";
    kit::test::TempDir home;
    Chooser chooser;
    ASSERT_NO_FATAL_FAILURE(chooser = chooserOf(home.path(), "phone"));
    enum class Maximised { InTheBoxThenRestored, InTheBoxAndLeftSo, BeforeTheBox };
    struct Case {
        const char* what;
        Maximised when;
    };
    for (const Case& c : {Case{"maximised and restored in the box", Maximised::InTheBoxThenRestored},
                          Case{"left while maximised", Maximised::InTheBoxAndLeftSo},
                          Case{"maximised before the box", Maximised::BeforeTheBox}}) {
        SCOPED_TRACE(c.what);
        fs::path deskHome = home.path() / std::to_string(int(c.when));
        fs::create_directories(deskHome);
        // No panel: a maximised window is as large as the screen less the manager's title bar.
        Desk desk("openbox", 1366, 768, deskHome, false);
        ASSERT_TRUE(desk.ready()) << desk.programLog("manager.log");
        ASSERT_TRUE(startAtTheChooser(desk, "phone", deskHome)) << desk.programLog();
        ASSERT_TRUE(desk.waitFor([&] { return desk.programLog().find(kChooserShown) != std::string::npos; }))
            << desk.programLog();
        ASSERT_TRUE(desk.resizeTo(250, 541));
        ASSERT_TRUE(desk.waitFor([&] {
            Box b = desk.client();
            return desk.outerInsideWorkArea() && b.width == 250 && b.height == 541;
        })) << "given 250x541: "
            << desk.client();
        const Box given = desk.client();
        // (A person takes a moment before the next step: the program has read the size first.)
        ASSERT_TRUE(desk.settle());
        auto maximise = [&desk](const Box& from) {
            desk.setMaximised(true);
            return desk.waitFor([&] { return desk.maximised() && desk.client().width > from.width; });
        };
        if (c.when == Maximised::BeforeTheBox) {
            ASSERT_TRUE(maximise(given)) << "not maximised: " << desk.client();
        }
        ASSERT_TRUE(desk.settle());  // the program shows the picture at the window's size
        ASSERT_TRUE(clickSpiritBox(desk, chooser));
        ASSERT_TRUE(desk.waitFor([&] {
            Box b = desk.client();
            return !desk.maximised() && b.width > b.height && b.width < given.height + 3;
        })) << "into the box: "
            << desk.client();
        const Box box = desk.client();
        if (c.when != Maximised::BeforeTheBox) {
            ASSERT_TRUE(maximise(box)) << "not maximised: " << desk.client();
        }
        if (c.when == Maximised::InTheBoxThenRestored) {
            desk.setMaximised(false);
            ASSERT_TRUE(desk.waitFor([&] { return !desk.maximised() && desk.client().width < box.width + 3; }))
                << "not restored: " << desk.client();
        }
        ASSERT_TRUE(desk.xdotool({"key", "Escape"}));
        EXPECT_TRUE(desk.waitFor([&] {
            Box b = desk.client();
            return !desk.maximised() && b.width == given.width && b.height == given.height;
        })) << "back from the box: "
            << desk.client() << ", not " << given;
        // And it stays so once the program and the manager have answered everything before.
        ASSERT_TRUE(desk.settle());
        EXPECT_TRUE(!desk.maximised() && desk.client().width == given.width && desk.client().height == given.height)
            << "back from the box, then: " << desk.client() << ", not " << given;
    }
}

// Ctrl+Q on a busy machine ends the program with status 0 each time, its saves made: other threads
// woke the window with an event sent over a connection of SDL's own, which could reach the X
// server after the window had gone, and Xlib's default handler then ended the program with
// status 1 ("BadWindow", request 25, X_SendEvent).
TEST(WindowUnderManagers, CtrlQOnABusyMachineEndsWithStatusZero) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A race between X connections, not a memory or thread fault: under a sanitizer each start is
    // several times slower, and the threads that keep every processor busy for minutes would
    // starve the window tests running beside it.
    GTEST_SKIP() << "the quit race is tried in the build without sanitizers";
#endif
    struct Case {
        const char* manager;
        const char* device;
    };
    // Every processor kept busy while the program runs and quits (the test's own threads, ended
    // with it).
    std::atomic<bool> busy{true};
    std::vector<std::thread> hogs;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        hogs.emplace_back([&busy] {
            volatile unsigned long spin = 0;
            while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    struct EndHogs {
        std::atomic<bool>& busy;
        std::vector<std::thread>& hogs;
        ~EndHogs() {
            busy = false;
            for (auto& t : hogs) t.join();
        }
    } endHogs{busy, hogs};
    for (const Case& c : {Case{"openbox", "phone"}, Case{"icewm", "tablet"}}) {
        SCOPED_TRACE(std::string(c.manager) + " " + c.device);
        if (!toolsPresent(c.manager)) continue;
        kit::test::TempDir home;
        Desk desk(c.manager, 1366, 768, home.path());
        ASSERT_TRUE(desk.ready()) << desk.programLog("manager.log");
        // The settings tab, left for the person at the window.
        std::ofstream(home.path() / "settings.txt") << "wait 2\ntab 5\nwait 0.5\nlog Settings shown\nstay\n";
        for (int quit = 0; quit < 10; ++quit) {
            SCOPED_TRACE("quit " + std::to_string(quit));
            ASSERT_TRUE(
                desk.startProgram({"--device", c.device, "--audio", "null", "--home", (home.path() / "app").string(),
                                   "--script", (home.path() / "settings.txt").string()}))
                << desk.programLog();
            ASSERT_TRUE(desk.waitFor([&] { return desk.programLog().find("Settings shown") != std::string::npos; }))
                << desk.programLog();
            ASSERT_TRUE(desk.xdotool({"windowactivate", "--sync", "%w", "key", "--clearmodifiers", "ctrl+q"}));
            const int status = desk.waitForExit();
            const std::string log = desk.programLog();
            EXPECT_EQ(status, 0) << log;
            EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
            EXPECT_TRUE(fs::is_regular_file(home.path() / "app" / "config" / "defaults.json")) << "its settings saved";
            fs::remove(home.path() / "program.log");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowUnderManager,
                         ::testing::Values(DeskCase{"openbox", "phone", 1366, 768},
                                           DeskCase{"openbox", "tablet", 1280, 1024},
                                           DeskCase{"icewm", "phone", 1366, 768},
                                           DeskCase{"icewm", "tablet", 1280, 1024}),
                         [](const auto& info) { return std::string(info.param.manager) + "_" + info.param.device; });

}  // namespace
