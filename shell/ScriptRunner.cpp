/*
 * Runs a tour script: the file is read whole, then line by line, each line being a command word
 * and its argument text, and the commands drive the key window, the application and the main run
 * loop as a user would. A failing command is reported with the file and line and counted, but the
 * tour goes on. `quit`, `stay`, an ending signal or the end of the file stop it. Gestures become
 * touch, pinch or scroll events on the key window, with pumpHost run after them so the application
 * reacts before the next command. File-level state keeps the touch time across gestures and
 * whether the tour ended with `stay`.
 */
#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "Dump.h"
#include "Host.h"
#include "TourArgs.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Files.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/GoingBack.h"
#include "kit/ui/controllers/TabBarController.h"

namespace {

// Timestamp of the last synthetic gesture. Each gesture starts one second after the previous one,
// so touch times only grow during a tour, whichever clock runs.
double g_touchTime = 0;
// Set by `stay`, cleared at the start of each runScript, and read by tourStays.
bool g_stays = false;

// A view counts as visible only when neither it nor any superview is hidden or all but transparent
// (alpha under 0.01).
bool visibleInTree(const kit::View* v) {
    for (; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return true;
}

// The last (top-most) visible view with the name, in drawing order.
kit::View* findNamed(kit::View* root, const std::string& name) {
    kit::View* found = nullptr;
    std::vector<kit::View*> stack{root};
    // Pre-order walk that skips hidden subtrees. Every later match overwrites `found`, so a view
    // drawn above an earlier one with the same name or accessibility identifier wins. Alpha is
    // checked only on the winner and its ancestors, at the end.
    std::function<void(kit::View*)> walk = [&](kit::View* v) {
        if (v->isHidden()) return;
        if (v->name == name || v->accessibilityIdentifier == name) found = v;
        for (auto& s : v->subviews()) walk(s.get());
    };
    walk(root);
    return found && visibleInTree(found) ? found : nullptr;
}

// Began and Ended at the same point, 0.05 apart, with a host turn between them so the window
// handles the press before the release.
void tapAt(kit::Window& w, kit::Point p) {
    g_touchTime += 1.0;
    w.sendTouch(kit::TouchPhase::Began, p, g_touchTime);
    pumpHost();
    w.sendTouch(kit::TouchPhase::Ended, p, g_touchTime + 0.05);
    pumpHost();
}

// On the manual clock, work that runs on other threads (speech, files, decoding) takes real
// time: let what was started come back before the simulated clock moves on.
void settle() {
    auto& loop = kit::RunLoop::main();
    // Runs the main loop until no background work is in flight and no task is due at once, giving
    // up at the 10.0 limit.
    loop.runUntil([&] { return kit::DispatchQueue::backgroundWorkInFlight() == 0 && loop.timeUntilNextTask() != 0; },
                  10.0);
}

// The shots folder was made (and checked) at start.
std::string resolvePath(const std::string& p, const HostOptions& o) {
    // Only bare file names go in the shots folder. With shots folder "out", "home.png" becomes
    // "out/home.png", while "/tmp/a.png" and "sub/a.png" stay as written. With no shots folder,
    // every name stays as written.
    if (o.shotsDir.empty() || std::filesystem::path(p).is_absolute() || p.find('/') != std::string::npos) return p;
    return (std::filesystem::path(o.shotsDir) / p).string();
}

}  // namespace

int runScript(const std::string& path, const HostOptions& options) {
    // The result is an error, an empty value for a missing file, or the text. Either failure ends
    // the run with status 2 before any command runs.
    auto text = kit::readRegularFile(path, kMaxScriptBytes);
    if (!text || !text->has_value()) {
        printError("Cannot read the script " + (text ? path + ": there is no such file" : text.error().description));
        return 2;
    }
    std::istringstream in(std::move(**text));
    std::string line;
    int lineNo = 0;
    int failures = 0;
    // Reports a failure as path:line: message and counts it; the tour goes on, and any failure
    // makes the exit status 1.
    auto fail = [&](const std::string& msg) {
        printError(path + ":" + std::to_string(lineNo) + ": " + msg);
        ++failures;
    };
    auto& loop = kit::RunLoop::main();
    // Reset so that the `stay` of an earlier tour does not carry over.
    g_stays = false;
    // A signal that ends the program ends the tour between commands (or within a wait).
    while (!endingSignal() && std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // CRLF line ends
        auto start = line.find_first_not_of(" \t");
        // Blank lines and lines whose first non-blank character is '#' are skipped, but they still
        // count for the line numbers in messages.
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        std::istringstream ss(line);
        std::string cmd;
        ss >> cmd;
        std::string rest;
        // `rest` is everything after the command word, less one separating space. Further blanks,
        // a tab separator and trailing blanks stay, so `type` sends them as written.
        std::getline(ss, rest);
        if (!rest.empty() && rest[0] == ' ') rest = rest.substr(1);
        // Fetched before each command, so every command sees the window as the previous one left
        // it.
        kit::Window* w = keyWindow();
        // `quit` leaves at once, without the host turn that follows other commands.
        if (cmd == "quit") break;
        if (cmd == "stay") {
            // Headless on the manual clock nothing would ever move again.
            if (options.headless && loop.usesManualClock()) {
                fail("stay needs the window or the system clock");
                // A refused `stay` also ends the tour, counted as a failure, so the status is 1.
                break;
            }
            g_stays = true;
            break;
        }
        if (cmd == "wait") {
            auto secs = tour::seconds(rest);
            if (!secs) {
                fail("wait SECONDS: " + secs.error().description);
                continue;
            }
            double s = *secs;
            // Small steps, so that the window's layout follows the work as it happens.
            double left = s;
            // Example: `wait 0.1` runs three steps of 1/30 second. The 1e-9 margin absorbs the
            // rounding left after the subtractions. An ending signal stops the wait between steps.
            while (left > 1e-9 && !endingSignal()) {
                double step = std::min(left, 1.0 / 30);
                loop.advance(step);
                if (loop.usesManualClock()) settle();
                if (auto* kw = keyWindow()) kw->layoutIfNeeded();
                left -= step;
            }
        } else if (cmd == "tap") {
            if (!w) {
                fail("no window to tap");
                continue;
            }
            auto args = tour::words(rest);
            // Exactly two numbers are read as a point. Anything else, such as "10 abc" or "Save",
            // is looked up as one view name, spaces included.
            auto x = tour::number(args.size() == 2 ? args[0] : ""), y = tour::number(args.size() == 2 ? args[1] : "");
            if (rest.empty()) {
                fail("tap NAME or tap X Y");
            } else if (x && y) {
                tapAt(*w, {*x, *y});
            } else if (auto* v = findNamed(w, rest)) {
                // Taps the centre of the named view, converted to window coordinates.
                tapAt(*w, v->convertToWindow(v->bounds().center()));
            } else {
                fail("no visible view named '" + rest + "'");
            }
        } else if (cmd == "drag") {
            auto args = tour::words(rest);
            std::vector<double> v;
            std::string bad;
            // Only the first four words are read as numbers, and `bad` keeps the error of the last
            // one that failed. The word count check below rejects fewer than four or more than
            // five words.
            for (size_t i = 0; i < args.size() && i < 4; ++i)
                if (auto n = tour::number(args[i]))
                    v.push_back(*n);
                else
                    bad = n.error().description;
            // The duration defaults to 0.3 seconds and is read only when a fifth word is given.
            auto time = args.size() == 5 ? tour::seconds(args[4]) : kit::Result<double>(0.3);
            if (args.size() < 4 || args.size() > 5 || !bad.empty() || !time) {
                fail("drag X1 Y1 X2 Y2 [SECONDS]" + (!bad.empty() ? ": " + bad
                                                     : !time      ? ": " + time.error().description
                                                                  : std::string()));
                continue;
            }
            double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3], secs = *time;
            // Arguments are checked before the window, so a malformed drag fails even with no
            // window. A valid drag with no window does nothing and also skips the host turn.
            if (!w) continue;
            int steps = 10;
            g_touchTime += 1.0;
            w->sendTouch(kit::TouchPhase::Began, {x1, y1}, g_touchTime);
            // Example: `drag 0 0 100 0 1` moves the finger to x = 10, 20, … 100, each step 0.1
            // second later both on the loop and in the touch time.
            for (int i = 1; i <= steps; ++i) {
                double f = double(i) / steps;
                loop.advance(secs / steps);
                w->sendTouch(kit::TouchPhase::Moved, {x1 + (x2 - x1) * f, y1 + (y2 - y1) * f}, g_touchTime + secs * f);
            }
            w->sendTouch(kit::TouchPhase::Ended, {x2, y2}, g_touchTime + secs);
            pumpHost();
        } else if (cmd == "pinch") {
            // Two fingers about X, Y spreading to SCALE times their distance (below 1: closing).
            std::istringstream args(rest);
            double x, y, scale, secs = 0.3;
            // Read by stream extraction instead of tour::number. SCALE must be positive, and
            // SECONDS, read after it, is optional.
            if (!(args >> x >> y >> scale) || scale <= 0) {
                fail("pinch X Y SCALE [SECONDS]");
                continue;
            }
            args >> secs;
            if (!w) continue;
            const int steps = 10;
            w->sendPinch(kit::TouchPhase::Began, {x, y}, 1);
            for (int i = 1; i <= steps; ++i) {
                loop.advance(secs / steps);
                // The scale grows geometrically as scale^(i/10). For SCALE 4 it is 2 halfway and 4
                // at the end, so each step multiplies the distance by the same factor.
                w->sendPinch(kit::TouchPhase::Moved, {x, y}, std::pow(scale, double(i) / steps));
            }
            w->sendPinch(kit::TouchPhase::Ended, {x, y}, scale);
            pumpHost();
        } else if (cmd == "scroll") {
            // Mouse-wheel clicks at X, Y, as the wheel in the window gives them: negative scrolls
            // the view under the point down, positive back up (and zooms a map in).
            auto args = tour::words(rest);
            std::vector<double> v;
            std::string bad;
            for (size_t i = 0; i < args.size() && i < 3; ++i)
                if (auto n = tour::number(args[i]))
                    v.push_back(*n);
                else
                    bad = n.error().description;
            // Needs exactly three numbers; CLICKS is passed on as a number, fractions included.
            if (args.size() != 3 || !bad.empty()) {
                fail("scroll X Y CLICKS" + (bad.empty() ? std::string() : ": " + bad));
                continue;
            }
            if (w) w->sendScroll({v[0], v[1]}, v[2]);
        } else if (cmd == "type") {
            // With no window, `type` and `key` do nothing and count as no failure.
            if (w) w->sendText(rest);
        } else if (cmd == "key") {
            if (!w) continue;
            if (rest == "return")
                w->sendReturn();
            else if (rest == "backspace")
                w->sendBackspace();
            else
                fail("key return|backspace");
        } else if (cmd == "link") {
            // Both link commands pass `rest` as it stands, with the web browsing activity type:
            // `link` through openUserActivity, `applink` through
            // continueUserActivityOnApplication.
            kit::Application::shared().openUserActivity({kit::ActivityTypeBrowsingWeb, rest});
        } else if (cmd == "applink") {
            kit::Application::shared().continueUserActivityOnApplication({kit::ActivityTypeBrowsingWeb, rest});
        } else if (cmd == "open") {
            if (!w || !w->rootViewController()) {
                fail("no window");
                continue;
            }
            // Screen identifiers are looked up only in the storyboard of the root view controller.
            auto sb = w->rootViewController()->storyboardRef();
            if (!sb || !sb->hasIdentifier(rest)) {
                fail("no screen with the identifier '" + rest + "'");
                continue;
            }
            auto vc = sb->instantiateViewController(rest);
            vc->modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
            // Walks the chain of presented controllers so that the new screen goes on top of all
            // of them, without animation.
            kit::ViewController* top = w->rootViewController().get();
            while (top->presentedViewController()) top = top->presentedViewController();
            top->present(vc, false);
        } else if (cmd == "tab") {
            kit::TabBarController* tabs = nullptr;
            // Checks the root and each controller presented above it. The last tab bar controller
            // found, the top-most one, is used.
            for (auto* vc = w ? w->rootViewController().get() : nullptr; vc; vc = vc->presentedViewController())
                if (auto* t = dynamic_cast<kit::TabBarController*>(vc)) tabs = t;
            if (!tabs) {
                fail("no tab bar");
                continue;
            }
            // Accepts only indices from 0 to the number of tabs minus one.
            if (auto i = tour::index(rest, static_cast<int>(tabs->viewControllers().size())))
                tabs->setSelectedIndex(*i);
            else
                fail("tab N: " + i.error().description);
        } else if (cmd == "back") {
            if (w) kit::goBack(w->rootViewController().get());
        } else if (cmd == "action") {
            auto* top = kit::topViewController(w ? w->rootViewController().get() : nullptr);
            // Fails when there is no top screen or when its sendAction reports that it does not
            // know the action.
            if (!top || !top->sendAction(rest)) fail("the top screen has no action '" + rest + "'");
        } else if (cmd == "rotate") {
            // oneOf only validates; the orientation is then chosen from `rest` itself.
            auto side = tour::oneOf(rest, {"left", "right", "portrait"});
            if (!side) {
                fail("rotate " + side.error().description);
                continue;
            }
            kit::Orientation o = rest == "left"    ? kit::Orientation::LandscapeLeft
                                 : rest == "right" ? kit::Orientation::LandscapeRight
                                                   : kit::Orientation::Portrait;
            // A refused turn is logged, naming the orientation the interface kept, and does not
            // count as a failure.
            if (!kit::Application::shared().setDeviceOrientation(o))
                kit::log(std::string("The device turns to ") + kit::orientationName(o) + "; the screen stays in " +
                         kit::orientationName(kit::Application::shared().interfaceOrientation()));
        } else if (cmd == "dump") {
            if (!w) {
                fail("no window to dump");
                continue;
            }
            // Written as every other file the program makes: by the kit's walk, never through a
            // link or folder another user can change, and whole or not at all.
            if (auto written = kit::writeFileAtomically(resolvePath(rest, options), dumpWindow(*w).toJson(1) + "\n");
                !written)
                fail("cannot write " + rest + ": " + written.error().description);
        } else if (cmd == "shot") {
            if (!w) {
                fail("no window to photograph");
                continue;
            }
            // Null until the drawing layer registers a writer with setShotWriter.
            auto writer = shotWriter();
            if (!writer) {
                fail("this build cannot draw");
                continue;
            }
            // A bare file name goes in the shots folder. The log line gives the resolved path,
            // while an error gives only the writer's description.
            auto target = resolvePath(rest, options);
            if (auto st = writer(*w, target); !st)
                fail(st.error().description);
            else
                kit::log("Shot written: " + target);
        } else if (cmd == "background") {
            kit::Application::shared().resignActive();
        } else if (cmd == "foreground") {
            kit::Application::shared().becomeActive();
        } else if (cmd == "log") {
            kit::log(rest);
        } else {
            fail("unknown command '" + cmd + "'");
        }
        // One host turn after each command that got this far. Commands left through `continue`
        // skip it.
        pumpHost();
    }
    return failures ? 1 : 0;
}

// Reports only the most recent runScript; false before any tour has run.
bool tourStays() {
    return g_stays;
}
