/*
 * Hosts a list of child view controllers behind a tab bar and shows only the selected child.
 * loadView builds the root view and the bar, and puts the selected child's view beneath the bar.
 * layoutChildren pins the bar to the bottom and gives the selected child the space above it.
 * setSelectedIndex swaps the child views and, while on screen, wraps the swap in appearance
 * transitions. A value of -1 in m_selected means no tab is selected, and selectedViewController
 * treats any out-of-range index the same way.
 */
#include "kit/ui/controllers/TabBarController.h"

#include <memory>
#include <utility>
#include <vector>

#include "kit/core/Device.h"
#include "kit/ui/Window.h"

namespace kit {

void TabBarController::loadView() {
    auto v = View::create<View>(Rect{{0, 0}, Device::current().orientedSize()});
    v->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    v->setBackgroundColor(Color::black());
    setView(v);
    m_bar = View::create<TabBar>(this);
    m_bar->name = "tabBar";
    v->addSubview(m_bar);
    // Makes sure a non-empty tab list always loads with a selection.
    if (m_selected < 0 && !m_tabs.empty()) m_selected = 0;
    // Index 0 puts the child's view behind the bar, which was added first.
    if (auto* sel = selectedViewController()) v->insertSubview(sel->view(), 0);
    m_bar->reload();
}

void TabBarController::layoutChildren() {
    auto b = view()->bounds();
    double bottom = Device::current().safeArea.bottom;
    // The bar grows by the bottom safe-area inset so its 49 points of items stay clear of it; with
    // a 34-point inset the bar is 83 high.
    double h = barHeight + bottom;
    m_bar->setFrame({0, b.height() - h, b.width(), h});
    m_bar->layoutIfNeeded();
    if (auto* sel = selectedViewController()) sel->layoutViewIn({0, 0, b.width(), b.height() - h});
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs) {
    for (auto& t : m_tabs) t->removeFromParentViewController();
    m_tabs = std::move(vcs);
    for (auto& t : m_tabs) addChildViewController(t);
    m_selected = m_tabs.empty() ? -1 : 0;
    if (m_bar) m_bar->reload();
}

ViewController* TabBarController::selectedViewController() const {
    if (m_selected < 0 || m_selected >= static_cast<int>(m_tabs.size())) return nullptr;
    return m_tabs[static_cast<size_t>(m_selected)].get();
}

std::vector<ViewController*> TabBarController::visibleChildren() const {
    std::vector<ViewController*> out;
    if (auto* s = selectedViewController()) out.push_back(s);
    return out;
}

void TabBarController::setSelectedIndex(int index) {
    // An out-of-range index or the current index does nothing, so reselecting a tab sends no
    // appearance calls.
    if (index < 0 || index >= static_cast<int>(m_tabs.size()) || index == m_selected) return;
    auto* outgoing = selectedViewController();
    m_selected = index;
    // Before the view loads only the index changes; loadView installs the selected view later.
    if (!isViewLoaded()) return;
    auto* incoming = selectedViewController();
    bool onScreen = view()->window() && isVisible();
    // The order is: outgoing will-disappear, swap the views, lay out, incoming will-appear, then
    // both end calls. This way each child's view is already in place, or already gone, before its
    // transition ends.
    if (onScreen && outgoing) outgoing->beginAppearanceTransition(false, false);
    if (outgoing && outgoing->isViewLoaded()) outgoing->view()->removeFromSuperview();
    view()->insertSubview(incoming->view(), 0);
    layoutChildren();
    if (onScreen) incoming->beginAppearanceTransition(true, false);
    m_bar->setNeedsLayout();
    m_bar->layoutIfNeeded();
    if (onScreen) {
        if (outgoing) outgoing->endAppearanceTransition();
        incoming->endAppearanceTransition();
    }
}

}  // namespace kit
