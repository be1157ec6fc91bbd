#include "kit/ui/controllers/NavigationController.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

namespace kit {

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
    if (auto* t = topViewController()) t->layoutViewIn(contentFrame());
}

void NavigationController::updateBar() {
    if (!m_bar) return;
    auto* top = topViewController();
    NavigationItem item = top ? top->navigationItem() : NavigationItem{};
    if (item.title.empty() && top) item.title = top->title();
    m_bar->update(item, viewControllers().size() > 1);
    m_bar->setHidden(navigationBarHidden);
    view()->bringSubviewToFront(m_bar.get());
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
    auto finish = [self = std::static_pointer_cast<NavigationController>(shared_from_this()),
                   in = incoming ? incoming->shared_from_this() : nullptr,
                   out = outgoing ? outgoing->shared_from_this() : nullptr, onScreen, after] {
        if (out && out->isViewLoaded() && (!in || out.get() != in.get())) out->view()->removeFromSuperview();
        if (onScreen) {
            if (out) out->endAppearanceTransition();
            if (in) in->endAppearanceTransition();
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
    addChildViewController(vc);
    vc->didMoveToParentViewController(this);
    show(vc.get(), outgoing, animated, nullptr);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (childViewControllers().size() < 2) return nullptr;
    auto top = childViewControllers().back();
    auto* below = childViewControllers()[childViewControllers().size() - 2].get();
    top->removeFromParentViewController();
    show(below, top.get(), animated, nullptr);
    return top;
}

void NavigationController::popToRootViewController(bool animated) {
    while (childViewControllers().size() > 2) childViewControllers()[1]->removeFromParentViewController();
    popViewController(animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
    auto* outgoing = topViewController();
    auto keepOut = outgoing ? outgoing->shared_from_this() : nullptr;
    while (!childViewControllers().empty()) childViewControllers().back()->removeFromParentViewController();
    for (auto& vc : vcs) addChildViewController(vc);
    auto* incoming = topViewController();
    if (incoming != outgoing) show(incoming, outgoing, animated, nullptr);
}

}  // namespace kit
