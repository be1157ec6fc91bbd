// A window to place widgets in, with touches and event counters on the manual clock.
#pragma once
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/Control.h"

namespace kit::test {

class WidgetTest : public test::KitTest {
protected:
    // Every test starts with a key, visible window to put widgets in.
    void SetUp() override {
        KitTest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
    }
    template <typename T>
    std::shared_ptr<T> place(Rect frame) {
        auto v = View::create<T>(frame);
        window->addSubview(v);
        window->layoutIfNeeded();
        return v;
    }
    // Returns the counter's index in counters; the action shares ownership of the int, so it stays
    // valid as the vector grows.
    int countEvents(Control& c, ControlEvent e) {
        auto counter = std::make_shared<int>(0);
        counters.push_back(counter);
        c.addAction(e, [counter](View*) { ++*counter; });
        return static_cast<int>(counters.size()) - 1;
    }
    // Began at from, then four Moved at quarter steps (from 0 to 40: 10, 20, 30, 40), then Ended,
    // 16 ms apart; t then jumps a second so gestures never overlap.
    void drag(Point from, Point to) {
        window->sendTouch(TouchPhase::Began, from, t);
        for (int i = 1; i <= 4; ++i)
            window->sendTouch(TouchPhase::Moved, {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4},
                              t += 0.016);
        window->sendTouch(TouchPhase::Ended, to, t += 0.016);
        t += 1;
    }
    // Sends the same phases as a drag, all at one point.
    void tap(Point p) { drag(p, p); }
    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<int>> counters;
    double t = 1;
};

}  // namespace kit::test
