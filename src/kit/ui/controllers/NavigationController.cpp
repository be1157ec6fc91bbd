#include "kit/ui/controllers/NavigationController.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Application.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

constexpr Size kFloatingBackSize{84, 36};

// A pan that starts within the edge width of the left side of its view and moves to the right.
class EdgeSwipeRecognizer : public PanGestureRecognizer {
public:
    void touchesBegan(const std::vector<Touch>& t) override {
        PanGestureRecognizer::touchesBegan(t);
        if (t.empty() || !view()) return;
        m_origin = t[0].windowLocation;
        if (locationIn(view()).x > NavigationController::kEdgeSwipeWidth) m_state = GestureState::Failed;
    }
    void touchesMoved(const std::vector<Touch>& t) override {
        if (m_state == GestureState::Failed || t.empty()) return;
        if (m_state == GestureState::Possible) {
            double dx = t[0].windowLocation.x - m_origin.x, dy = t[0].windowLocation.y - m_origin.y;
            // A move that goes left or more up or down than right is no swipe back.
            if (std::hypot(dx, dy) >= 5 && (dx <= 0 || std::abs(dy) > dx)) {
                m_state = GestureState::Failed;
                return;
            }
        }
        PanGestureRecognizer::touchesMoved(t);
    }
    void touchesEnded(const std::vector<Touch>& t) override {
        if (m_state == GestureState::Failed) return;
        PanGestureRecognizer::touchesEnded(t);
    }

private:
    Point m_origin;
};

}  // namespace

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) addChildViewController(std::move(root));
}

void NavigationController::loadView() {
    auto v = View::create<View>(Rect{{0, 0}, Device::current().orientedSize()});
    v->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    setView(v);
    m_bar = View::create<NavigationBar>();
    m_bar->autoresizingMask = Autoresizing::FlexibleWidth;
    auto weak = weakSelf(this);
    m_bar->backButton()->addAction(ControlEvent::TouchUpInside, [weak](View*) {
        if (auto self = weak.lock()) self->popViewController(true);
    });
    v->addSubview(m_bar);
    // A pill in the top right corner, where full-screen content (a map) keeps the fewest controls.
    m_floatingBack =
        View::create<Button>(Rect{0, 0, kFloatingBackSize.width, kFloatingBackSize.height}, Button::Type::Custom);
    m_floatingBack->name = "navigationFloatingBack";
    m_floatingBack->setTitle("‹ Back");
    m_floatingBack->setTitleFont(Font::system(17, FontWeight::Semibold));
    m_floatingBack->setTitleColor(Color::whiteColor());
    m_floatingBack->setBackgroundColor(Color::black().withAlpha(0.6));
    m_floatingBack->layer()->setCornerRadius(kFloatingBackSize.height / 2);
    m_floatingBack->setHidden(true);
    m_floatingBack->addAction(ControlEvent::TouchUpInside, [weak](View*) {
        if (auto self = weak.lock()) self->popViewController(true);
    });
    v->addSubview(m_floatingBack);
    auto swipe = std::make_shared<EdgeSwipeRecognizer>();
    swipe->shouldReceiveTouch = [weak](View*) {
        auto self = weak.lock();
        return self && self->viewControllers().size() > 1;
    };
    swipe->addTarget([weak](GestureRecognizer& g) {
        auto self = weak.lock();
        if (!self || g.state() != GestureState::Ended) return;
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        double dx = pan.translationIn(self->view().get()).x;
        double vx = pan.velocityIn(self->view().get()).x;
        // Past a third of the width, or flicked to the right.
        if (dx >= self->view()->bounds().width() / 3 || (dx >= 40 && vx >= 500)) self->popViewController(true);
    });
    v->addGestureRecognizer(swipe);
    if (auto* top = topViewController()) {
        top->view()->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
        v->insertSubview(top->view(), 0);
    }
    updateBar();
}

Rect NavigationController::contentFrame() const {
    // Screens extend under the bar (edge to edge), as with a translucent bar.
    auto* self = const_cast<NavigationController*>(this);
    return self->view()->bounds();
}

void NavigationController::layoutChildren() {
    auto b = view()->bounds();
    // Below the status bar, which a phone turned to landscape does not show; out of a window,
    // as if it filled the screen.
    double top = view()->window() ? view()->safeAreaInsets().top : Window::screenSafeAreaInsets().top;
    m_bar->setFrame({0, 0, b.width(), top + 44});
    m_bar->setHidden(navigationBarHidden);
    m_floatingBack->setFrame(
        {b.width() - 12 - kFloatingBackSize.width, top + 8, kFloatingBackSize.width, kFloatingBackSize.height});
    if (auto* t = topViewController()) t->layoutViewIn(contentFrame());
}

void NavigationController::setNavigationBarHidden(bool hidden) {
    navigationBarHidden = hidden;
    if (!m_bar) return;
    m_bar->setHidden(hidden);
    updateFloatingBack();
}

void NavigationController::updateFloatingBack() {
    m_floatingBack->setHidden(!navigationBarHidden || viewControllers().size() < 2);
    view()->bringSubviewToFront(m_floatingBack.get());
}

void NavigationController::updateBar() {
    if (!m_bar) return;
    auto* top = topViewController();
    NavigationItem item = top ? top->navigationItem() : NavigationItem{};
    if (item.title.empty() && top) item.title = top->title();
    // The look of the highest screen of the stack that sets one, else the bar's own.
    const NavigationBarLook* look = &m_bar->look;
    for (auto it = viewControllers().rbegin(); it != viewControllers().rend(); ++it)
        if ((*it)->navigationItem().barLook) {
            look = &*(*it)->navigationItem().barLook;
            break;
        }
    m_bar->update(item, viewControllers().size() > 1, *look);
    m_bar->setHidden(navigationBarHidden);
    m_bar->layoutIfNeeded();
    view()->bringSubviewToFront(m_bar.get());
    updateFloatingBack();
}

ViewController* NavigationController::topViewController() const {
    return childViewControllers().empty() ? nullptr : childViewControllers().back().get();
}

ViewController* NavigationController::visibleViewController() const {
    auto* top = topViewController();
    if (auto* p = presentedViewController()) return p;
    return top;
}

std::vector<ViewController*> NavigationController::visibleChildren() const {
    std::vector<ViewController*> out;
    if (auto* t = topViewController()) out.push_back(t);
    return out;
}

void NavigationController::show(ViewController* incoming, ViewController* outgoing, bool animated,
                                std::function<void()> after) {
    bool onScreen = isViewLoaded() && view()->window() && isVisible();
    if (incoming) {
        incoming->view()->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
        incoming->layoutViewIn(contentFrame());
    }
    if (onScreen) {
        if (outgoing) outgoing->beginAppearanceTransition(false, animated);
        if (incoming) incoming->beginAppearanceTransition(true, animated);
    }
    if (isViewLoaded()) {
        if (incoming) view()->insertSubview(incoming->view(), view()->subviews().size());
        updateBar();
    }
    // The end follows the stack as it is then, not as it was: a push or pop made while this one
    // moved (back at once, or in again as the screen leaves) has begun the opposite transition of
    // the same screens, and that later transition ends it. The screen on top keeps its view.
    auto finish = [self = std::static_pointer_cast<NavigationController>(shared_from_this()),
                   in = incoming ? incoming->shared_from_this() : nullptr,
                   out = outgoing ? outgoing->shared_from_this() : nullptr, onScreen, after] {
        auto* top = self->topViewController();
        bool outBackOnTop = out && out.get() == top;
        bool inCoveredSince = in && in.get() != top;
        if (out && out->isViewLoaded() && (!in || out.get() != in.get()) && !outBackOnTop)
            out->view()->removeFromSuperview();
        if (onScreen) {
            if (out && !outBackOnTop) out->endAppearanceTransition();
            if (in && !inCoveredSince) in->endAppearanceTransition();
        }
        Application::shared().attemptRotationToDeviceOrientation();
        if (after) after();
    };
    if (animated && onScreen)
        DispatchQueue::main().asyncAfter(kTransitionDuration, finish);
    else
        finish();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc) return;
    auto* outgoing = topViewController();
    if (outgoing) m_barHiddenUnder.emplace_back(outgoing, navigationBarHidden);
    addChildViewController(vc);
    vc->didMoveToParentViewController(this);
    show(vc.get(), outgoing, animated, nullptr);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (childViewControllers().size() < 2) return nullptr;
    auto top = childViewControllers().back();
    auto* below = childViewControllers()[childViewControllers().size() - 2].get();
    top->removeFromParentViewController();
    // The screen coming back finds the bar as it left it (and may change it as it appears).
    for (auto it = m_barHiddenUnder.begin(); it != m_barHiddenUnder.end(); ++it)
        if (it->first == below) {
            navigationBarHidden = it->second;
            break;
        }
    forgetBarStates();
    show(below, top.get(), animated, nullptr);
    return top;
}

void NavigationController::forgetBarStates() {
    // Only screens still in the stack and covered by another keep an entry.
    auto& kids = childViewControllers();
    m_barHiddenUnder.erase(std::remove_if(m_barHiddenUnder.begin(), m_barHiddenUnder.end(),
                                          [&](const auto& e) {
                                              auto it = std::find_if(kids.begin(), kids.end(),
                                                                     [&](auto& k) { return k.get() == e.first; });
                                              return it == kids.end() || it + 1 == kids.end();
                                          }),
                           m_barHiddenUnder.end());
}

void NavigationController::popToRootViewController(bool animated) {
    while (childViewControllers().size() > 2) childViewControllers()[1]->removeFromParentViewController();
    popViewController(animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
    auto* outgoing = topViewController();
    auto keepOut = outgoing ? outgoing->shared_from_this() : nullptr;
    while (!childViewControllers().empty()) childViewControllers().back()->removeFromParentViewController();
    m_barHiddenUnder.clear();
    for (auto& vc : vcs) addChildViewController(vc);
    auto* incoming = topViewController();
    if (incoming != outgoing) show(incoming, outgoing, animated, nullptr);
}

}  // namespace kit
