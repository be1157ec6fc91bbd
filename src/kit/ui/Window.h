#pragma once
#include <memory>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class ViewController;
class WindowScene;

// The root of a view tree on screen. It holds the root controller, the presented screens' views
// above it, the keyboard focus, and turns pointer input into touches.
class Window : public View {
public:
    static std::shared_ptr<Window> make(WindowScene* scene = nullptr);
    std::string className() const override { return "Window"; }
    ~Window() override;

    const std::shared_ptr<ViewController>& rootViewController() const { return m_root; }
    void setRootViewController(std::shared_ptr<ViewController> vc);
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    WindowScene* windowScene() const { return m_scene; }

    View* firstResponder() const { return m_firstResponder; }
    void setFirstResponder(View* v);
    EdgeInsets safeAreaInsets() const;
    // The screen's safe area as the interface is turned now (what a window's insets are).
    static EdgeInsets screenSafeAreaInsets();

    // Pointer input in window coordinates.
    void sendTouch(TouchPhase phase, Point p, double timestamp);
    // A pinch about `center` (scale 1 at its start): it reaches the pinch recognisers of the view
    // under the point and its superviews.
    void sendPinch(TouchPhase phase, Point center, double scale);
    // Mouse-wheel clicks at a point (positive: the wheel turned away from the user; parts of a
    // click from a touchpad). The view under the point and then its superviews are offered them
    // (View::scrollWheel: a scroll view scrolls, the carousel turns); when none takes them, the
    // pinch recognisers there zoom (positive: in), as the map does.
    void sendScroll(Point p, double clicks);
    // Keyboard input to the first responder.
    void sendText(const std::string& text);
    void sendBackspace();
    void sendReturn();

    // Follows the device's screen (size, orientation): resizes the window and lays it out.
    void updateToScreen();
    void setFrame(const Rect& frame) override;

private:
    explicit Window(WindowScene* scene);
    WindowScene* m_scene;
    std::shared_ptr<ViewController> m_root;
    View* m_firstResponder = nullptr;
    // The current touch sequence.
    std::weak_ptr<View> m_touchView;
    std::vector<std::shared_ptr<GestureRecognizer>> m_touchGestures;
    bool m_touchCancelledForGesture = false;
    std::vector<std::shared_ptr<GestureRecognizer>> m_pinchGestures;
    Point m_lastTouch;
    int m_tapCount = 0;
    double m_lastTapTime = -1;
};

}  // namespace kit
