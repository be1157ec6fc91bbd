/*
 * Implements the window at the root of the view tree: it holds the root controller's view, tracks
 * the first responder, and turns raw pointer and keyboard input into view and gesture-recogniser
 * calls. A touch sequence is captured at Began, when the hit view and the recognisers on it and
 * its superviews are recorded. Later phases go to that captured set until Ended or Cancelled
 * clears it. Pinch and scroll input follow the same hit-test path but reach only pinch
 * recognisers. `updateToScreen` resizes the window to the device and lays out the chain of
 * presented controllers.
 */
#include "kit/ui/Window.h"

#include <algorithm>

#include "kit/core/Device.h"
#include "kit/core/MainThread.h"
#include "kit/ui/Application.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/PinchGestureRecognizer.h"
#include "kit/ui/ViewController.h"

namespace kit {

Window::Window(WindowScene* scene) : View(Rect{{0, 0}, Device::current().orientedSize()}), m_scene(scene) {}

std::shared_ptr<Window> Window::make(WindowScene* scene) {
    // The constructor is private, so `std::make_shared` cannot reach it.
    auto w = std::shared_ptr<Window>(new Window(scene));
    w->setBackgroundColor(Color::black());
    // Starts hidden; `makeKeyAndVisible` sends the root's appearance callbacks when it shows the
    // window.
    w->setHidden(true);
    return w;
}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    KIT_ASSERT_MAIN_THREAD();
    // The old root's view is removed only if it was loaded, so an unloaded controller's view is
    // not requested.
    if (m_root && m_root->isViewLoaded()) m_root->view()->removeFromSuperview();
    m_root = std::move(vc);
    if (!m_root) return;
    m_root->view()->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    m_root->layoutViewIn(bounds());
    // Index 0 keeps the root view beneath any presented views already in the window.
    insertSubview(m_root->view(), 0);
    // Appearance callbacks are sent now only when the window is already shown; otherwise
    // `makeKeyAndVisible` sends them.
    if (!isHidden()) {
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    KIT_ASSERT_MAIN_THREAD();
    Application::shared().setKeyWindow(this);
    // `shared_from_this` requires the window to be owned by a `shared_ptr`, as `make` arranges.
    Application::shared().registerWindow(std::static_pointer_cast<Window>(shared_from_this()));
    // Appearance is sent only on the hidden-to-shown change, so repeated calls do not repeat it.
    if (isHidden()) {
        setHidden(false);
        if (m_root) {
            m_root->beginAppearanceTransition(true, false);
            m_root->endAppearanceTransition();
        }
    }
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow() == this;
}

void Window::setFirstResponder(View* v) {
    KIT_ASSERT_MAIN_THREAD();
    if (v == m_firstResponder) return;
    View* old = m_firstResponder;
    // The field changes before the callbacks, so both callbacks already see the new responder.
    m_firstResponder = v;
    if (old) old->didResignFirstResponder();
    if (v) v->didBecomeFirstResponder();
}

EdgeInsets Window::safeAreaInsets() const {
    return screenSafeAreaInsets();
}

EdgeInsets Window::screenSafeAreaInsets() {
    auto& d = Device::current();
    auto s = d.safeArea;
    // On non-pad devices in landscape, the first inset becomes 0, the portrait top inset fills the
    // second and fourth, and half the portrait bottom fills the third.
    if (isLandscape(d.interfaceOrientation) && !d.isPad()) return {0, s.top, s.bottom / 2, s.top};
    return s;
}

void Window::setFrame(const Rect& frame) {
    KIT_ASSERT_MAIN_THREAD();
    View::setFrame(frame);
}

void Window::updateToScreen() {
    KIT_ASSERT_MAIN_THREAD();
    Size size = Device::current().orientedSize();
    if (size == frame().size) return;
    setFrame({{0, 0}, size});
    // Every presented screen follows the window.
    for (auto& v : subviews()) v->layoutIfNeeded();
    if (m_root) {
        // Walks from the root through each presented controller; custom-style presentations take
        // their frame from the presentation controller, and the others keep their view's frame.
        for (auto* vc = m_root.get(); vc; vc = vc->presentedViewController()) {
            vc->viewWillTransitionToSize(size);
            vc->layoutViewIn(vc == m_root.get() || vc->resolvedPresentationStyle() != ModalPresentationStyle::Custom
                                 ? vc->view()->frame()
                                 : vc->presentationController()->frameOfPresentedViewInContainerView());
        }
    }
}

// Collects enabled recognisers from the hit view outward through its superviews, innermost first;
// `shouldReceiveTouch` is always asked about the originally hit view. A null view yields none.
static std::vector<std::shared_ptr<GestureRecognizer>> gesturesFor(View* v) {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    View* touched = v;
    for (; v; v = v->superview())
        for (auto& g : v->gestureRecognizers())
            if (g->enabled && (!g->shouldReceiveTouch || g->shouldReceiveTouch(touched))) out.push_back(g);
    return out;
}

void Window::sendPinch(TouchPhase phase, Point center, double scale) {
    KIT_ASSERT_MAIN_THREAD();
    if (phase == TouchPhase::Began) {
        m_pinchGestures.clear();
        for (auto& g : gesturesFor(hitTest(center)))
            if (dynamic_cast<PinchGestureRecognizer*>(g.get())) m_pinchGestures.push_back(g);
    }
    // Iterates a copy so that callbacks changing `m_pinchGestures` do not disturb the loop.
    auto gestures = m_pinchGestures;
    for (auto& g : gestures) static_cast<PinchGestureRecognizer&>(*g).pinch(phase, center, scale);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) m_pinchGestures.clear();
}

void Window::sendScroll(Point p, double clicks) {
    KIT_ASSERT_MAIN_THREAD();
    View* hit = hitTest(p);
    // The first view, innermost first, whose `scrollWheel` returns true consumes the clicks; the
    // pinch recognisers zoom only when none does.
    for (View* v = hit; v; v = v->superview())
        if (v->scrollWheel(p, clicks)) return;
    for (auto& g : gesturesFor(hit))
        if (auto* pinch = dynamic_cast<PinchGestureRecognizer*>(g.get())) pinch->scrollWheel(p, clicks);
}

void Window::sendTouch(TouchPhase phase, Point p, double timestamp) {
    KIT_ASSERT_MAIN_THREAD();
    Event e{timestamp};
    if (phase == TouchPhase::Began) {
        View* hit = hitTest(p);
        // Held weakly, so if the view is destroyed mid-sequence, later phases skip view delivery.
        m_touchView = hit ? hit->shared_from_this() : nullptr;
        m_touchGestures = gesturesFor(hit);
        m_touchCancelledForGesture = false;
        // Counts consecutive taps; for example a touch that ended at 1.00 s and one beginning at
        // 1.20 s within 20 points on each axis makes tap count 2. The initial -1 makes the first
        // touch count 1.
        if (m_lastTapTime >= 0 && timestamp - m_lastTapTime < 0.35 && std::abs(p.x - m_lastTouch.x) < 20 &&
            std::abs(p.y - m_lastTouch.y) < 20)
            ++m_tapCount;
        else
            m_tapCount = 1;
        // Setting the last point at Began makes the first Touch's previous location equal to its
        // current one.
        m_lastTouch = p;
    }
    auto view = m_touchView.lock();
    Touch t{p, m_lastTouch, phase, m_tapCount, timestamp, view.get()};
    std::vector<Touch> touches{t};
    for (auto& g : m_touchGestures) {
        switch (phase) {
            case TouchPhase::Began:
                g->touchesBegan(touches);
                break;
            case TouchPhase::Moved:
                g->touchesMoved(touches);
                break;
            case TouchPhase::Ended:
                g->touchesEnded(touches);
                break;
            default:
                g->touchesCancelled(touches);
                break;
        }
    }
    // A gesture counts as recognised when any captured recogniser with `cancelsTouchesInView` is
    // in Began, Changed or Ended.
    bool recognized = false;
    for (auto& g : m_touchGestures) {
        auto s = g->state();
        if (g->cancelsTouchesInView &&
            (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended))
            recognized = true;
    }
    if (view && !m_touchCancelledForGesture) {
        // The view still gets `touchesBegan`, but after a recognition it gets one
        // `touchesCancelled` and nothing more for the sequence.
        if (recognized && phase != TouchPhase::Began) {
            m_touchCancelledForGesture = true;
            view->touchesCancelled(touches, e);
        } else {
            switch (phase) {
                case TouchPhase::Began:
                    view->touchesBegan(touches, e);
                    break;
                case TouchPhase::Moved:
                    view->touchesMoved(touches, e);
                    break;
                case TouchPhase::Ended:
                    view->touchesEnded(touches, e);
                    break;
                default:
                    view->touchesCancelled(touches, e);
                    break;
            }
        }
    }
    m_lastTouch = p;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        // Only recognisers in a final state are reset; the others keep their state.
        for (auto& g : m_touchGestures)
            if (g->state() == GestureState::Ended || g->state() == GestureState::Cancelled ||
                g->state() == GestureState::Failed)
                g->reset();
        m_touchGestures.clear();
        m_touchView.reset();
        // The end time is what the next Began measures the tap interval from.
        m_lastTapTime = timestamp;
    }
}

void Window::sendText(const std::string& text) {
    KIT_ASSERT_MAIN_THREAD();
    // Keyboard input is dropped when nothing is first responder.
    if (m_firstResponder) m_firstResponder->insertText(text);
}

void Window::sendBackspace() {
    KIT_ASSERT_MAIN_THREAD();
    if (m_firstResponder) m_firstResponder->deleteBackward();
}

void Window::sendReturn() {
    KIT_ASSERT_MAIN_THREAD();
    if (m_firstResponder) m_firstResponder->keyReturn();
}

}  // namespace kit
