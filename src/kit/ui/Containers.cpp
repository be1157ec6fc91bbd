/*
 * Implements three container controllers and their bars. A navigation controller keeps its stack
 * as child controllers, with the last child on top. Push, pop and replacement all go through show,
 * which lays out the incoming screen and brackets the change with appearance callbacks when on
 * screen. show then finishes, at once or after the transition delay, by removing the outgoing view
 * and asking the application to re-check rotation. A tab bar controller holds its tabs in its own
 * list with one selected index, which its TabBar reads to build, tint and lay out one button per
 * tab. An alert controller builds a centered box of image, texts, fields and buttons, and lets
 * only the first chosen action dismiss it and run its handler.
 */
#include "kit/ui/Containers.h"

#include <algorithm>

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

namespace kit {

// ---- navigation ----

NavigationBar::NavigationBar() : View(Rect{0, 0, 390, 44}) {
    // The title starts 60 points in on each side of the default 390-point bar; layoutSubviews
    // later moves it to a 70-point inset.
    m_title = View::create<Label>(Rect{60, 0, 270, 44});
    m_title->setFont(Font::system(17, FontWeight::Semibold));
    m_title->setTextAlignment(TextAlignment::Center);
    m_title->name = "navigationTitle";
    addSubview(m_title);
    m_back = View::create<Button>(Rect{8, 0, 80, 44}, Button::Type::System);
    m_back->setTitle("‹ Back");
    m_back->name = "navigationBack";
    // Hidden until update is told there is a screen to go back to.
    m_back->setHidden(true);
    addSubview(m_back);
    setBackgroundColor(Color::white(0.97, 0.94));
}

void NavigationBar::update(const NavigationItem& item, bool showBack) {
    m_title->setText(item.title);
    m_title->setTextColor(item.titleColor.value_or(titleColor));
    // Shown only when the stack has something to go back to and the item does not ask to hide it.
    m_back->setHidden(!showBack || item.hidesBackButton);
    // An empty back title leaves whatever the button showed before, so the "‹ Back" default stays
    // until an item names one.
    if (!item.backButtonTitle.empty()) m_back->setTitle("‹ " + item.backButtonTitle);
    // A transparent bar, or one with a background image, paints no color of its own; otherwise it
    // keeps the translucent white.
    setBackgroundColor(transparent || backgroundImage ? Color::clear() : Color::white(0.97, 0.94));
}

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    // The 44-point row sits at the bottom of the bar, leaving the safe-area strip above it; with a
    // 91-point bar (47 inset plus 44) the row starts at y 47.
    double top = b.height() - 44;
    // 70 points stay free on each side for the back button; on a 100-point-wide bar the title
    // width clamps to 0 rather than going negative.
    m_title->setFrame({70, top, std::max(0.0, b.width() - 140), 44});
    m_back->setFrame({8, top, 80, 44});
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    // A null root leaves the stack empty, so topViewController returns null until something is
    // pushed or set.
    if (root) addChildViewController(std::move(root));
}

void NavigationController::loadView() {
    // The root view takes the device's size in its current orientation and stretches with its
    // superview.
    auto v = View::create<View>(Rect{{0, 0}, Device::current().orientedSize()});
    v->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    setView(v);
    m_bar = View::create<NavigationBar>();
    m_bar->autoresizingMask = Autoresizing::FlexibleWidth;
    // The back button holds only a weak reference, so the bar, owned through the controller's
    // view, does not keep the controller alive; a tap after the controller is gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    m_bar->backButton()->addAction(ControlEvent::TouchUpInside, [weak](View*) {
        if (auto self = std::dynamic_pointer_cast<NavigationController>(weak.lock())) self->popViewController(true);
    });
    v->addSubview(m_bar);
    if (auto* top = topViewController()) {
        top->view()->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
        // Inserted at index 0 so the bar, added first, stays above the screen's content.
        v->insertSubview(top->view(), 0);
    }
    updateBar();
}

Rect NavigationController::contentFrame() const {
    // Screens extend under the bar (edge to edge), as with a translucent bar.
    auto* self = const_cast<NavigationController*>(this);
    // The full bounds, bar area included.
    return self->view()->bounds();
}

void NavigationController::layoutChildren() {
    auto b = view()->bounds();
    double top = view()->safeAreaInsets().top;
    // When the view reports no top inset, the device's own safe-area top is used instead, so the
    // bar still clears the top of the screen.
    if (top <= 0) top = Device::current().safeArea.top;
    // The bar grows by the top inset: an inset of 47 gives a bar 91 points tall at y 0, with its
    // title row at 47.
    m_bar->setFrame({0, 0, b.width(), top + 44});
    m_bar->setHidden(navigationBarHidden);
    // Only the top screen is laid out; screens below it keep their last frames.
    if (auto* t = topViewController()) t->layoutViewIn(contentFrame());
}

void NavigationController::updateBar() {
    // Before loadView there is no bar; loadView calls updateBar itself once the bar exists.
    if (!m_bar) return;
    auto* top = topViewController();
    NavigationItem item = top ? top->navigationItem() : NavigationItem{};
    // An item without a title falls back to the controller's own title.
    if (item.title.empty() && top) item.title = top->title();
    // The back button shows only while two or more controllers are on the stack.
    m_bar->update(item, viewControllers().size() > 1);
    m_bar->setHidden(navigationBarHidden);
    // show appends the incoming view at the end of the subviews, above the bar, so the bar is
    // raised again here.
    view()->bringSubviewToFront(m_bar.get());
}

ViewController* NavigationController::topViewController() const {
    return childViewControllers().empty() ? nullptr : childViewControllers().back().get();
}

ViewController* NavigationController::visibleViewController() const {
    auto* top = topViewController();
    // A controller presented by the navigation controller wins over the top of the stack.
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
    // Appearance callbacks and the delay are used only when the view is loaded, in a window and
    // visible; otherwise the change is made without them.
    bool onScreen = isViewLoaded() && view()->window() && isVisible();
    if (incoming) {
        incoming->view()->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
        // The incoming screen gets its frame before any appearance callback starts.
        incoming->layoutViewIn(contentFrame());
    }
    if (onScreen) {
        if (outgoing) outgoing->beginAppearanceTransition(false, animated);
        if (incoming) incoming->beginAppearanceTransition(true, animated);
    }
    if (isViewLoaded()) {
        // Before the view is loaded nothing is inserted; loadView adds the top screen later.
        if (incoming) view()->insertSubview(incoming->view(), view()->subviews().size());
        updateBar();
    }
    // The completion holds strong references to this controller and both screens, so a popped
    // screen lives until its view is removed and its appearance ends, even when the completion
    // runs after the delay.
    auto finish = [self = std::static_pointer_cast<NavigationController>(shared_from_this()),
                   in = incoming ? incoming->shared_from_this() : nullptr,
                   out = outgoing ? outgoing->shared_from_this() : nullptr, onScreen, after] {
        // The outgoing view is removed only when it is loaded and is not also the incoming one.
        if (out && out->isViewLoaded() && (!in || out.get() != in.get())) out->view()->removeFromSuperview();
        if (onScreen) {
            if (out) out->endAppearanceTransition();
            if (in) in->endAppearanceTransition();
        }
        // Each push, pop or replacement ends by letting the application re-check the allowed
        // orientations against the device.
        Application::shared().attemptRotationToDeviceOrientation();
        if (after) after();
    };
    // Animated changes on screen complete after kTransitionDuration on the main queue; all others
    // complete before show returns.
    if (animated && onScreen)
        DispatchQueue::main().asyncAfter(kTransitionDuration, finish);
    else
        finish();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc) return;
    // Taken before adding, since after addChildViewController the new controller is the top.
    auto* outgoing = topViewController();
    addChildViewController(vc);
    vc->didMoveToParentViewController(this);
    show(vc.get(), outgoing, animated, nullptr);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped: with fewer than two controllers nothing changes and null is
    // returned.
    if (childViewControllers().size() < 2) return nullptr;
    // This copy keeps the popped controller alive after it leaves the children, and is the value
    // returned.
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
    // Keeps the old top alive after its parent lets go, because outgoing is a raw pointer that
    // show still uses.
    auto keepOut = outgoing ? outgoing->shared_from_this() : nullptr;
    while (!childViewControllers().empty()) childViewControllers().back()->removeFromParentViewController();
    for (auto& vc : vcs) addChildViewController(vc);
    auto* incoming = topViewController();
    // When the new list keeps the same top no transition runs; an empty list gives a null
    // incoming, and show then only removes the old view.
    if (incoming != outgoing) show(incoming, outgoing, animated, nullptr);
}

// ---- tab bar ----

TabBarAppearance& TabBarAppearance::shared() {
    // Allocated once and never freed, so the appearance stays valid even during shutdown.
    static auto* a = new TabBarAppearance();
    return *a;
}

TabBar::TabBar(TabBarController* owner) : View(Rect{0, 0, 390, 83}), m_owner(owner) {
    // The shared appearance is copied when the bar is made; later changes to it reach only bars
    // made afterwards.
    auto& a = TabBarAppearance::shared();
    backgroundImage = a.backgroundImage;
    shadowImage = a.shadowImage;
    setClipsToBounds(a.clipsToBounds);
    unselectedItemTintColor = a.unselectedItemTintColor;
    barTintColor = a.barTintColor;
    if (a.tintColor) setTintColor(*a.tintColor);
    // With a background image the view's color is clear so drawRect's image shows; otherwise it
    // uses the translucent white.
    setBackgroundColor(backgroundImage ? Color::clear() : Color::white(0.97, 0.94));
}

void TabBar::reload() {
    // The old buttons are dropped and rebuilt from the owner's current tabs, so reload must follow
    // any change to the tab list.
    for (auto& b : m_items) b->removeFromSuperview();
    m_items.clear();
    const auto& tabs = m_owner->viewControllers();
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto b = View::create<Button>(Rect{}, Button::Type::Custom);
        b->name = "tab" + std::to_string(i);
        auto& item = tabs[i]->tabBarItem();
        // The tab item's title wins; an empty one falls back to the controller's title.
        b->setTitle(item.title.empty() ? tabs[i]->title() : item.title);
        b->titleFont = Font::system(10, FontWeight::Medium);
        b->setImage(item.image);
        if (item.selectedImage) b->setImage(item.selectedImage, ControlState::Selected);
        b->imageName = item.imageName;
        // The action keeps a raw owner pointer and the index; the owner must outlive its bar's
        // buttons.
        TabBarController* owner = m_owner;
        int index = static_cast<int>(i);
        b->addAction(ControlEvent::TouchUpInside, [owner, index](View*) {
            auto& vcs = owner->viewControllers();
            // Guards against the tab list having shrunk after the button was built.
            if (index >= static_cast<int>(vcs.size())) return;
            // shouldSelect, when set, can veto the tap; setSelectedIndex itself ignores the
            // current tab and out-of-range indexes.
            if (owner->shouldSelect && !owner->shouldSelect(vcs[index].get())) return;
            owner->setSelectedIndex(index);
        });
        addSubview(b);
        m_items.push_back(b);
    }
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(static_cast<int>(i) == m_owner->selectedIndex());
    setNeedsLayout();
    setNeedsDisplay();
}

void TabBar::layoutSubviews() {
    if (m_items.empty()) return;
    // Each tab gets an equal share: a 390-point bar with 3 tabs gives 130-point buttons at x 0,
    // 130 and 260.
    double w = bounds().width() / static_cast<double>(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        // Buttons fill only the top 49 points; the rest of the bar's height covers the bottom safe
        // area.
        m_items[i]->setFrame({w * static_cast<double>(i), 0, w, TabBarController::barHeight});
        bool sel = static_cast<int>(i) == m_owner->selectedIndex();
        m_items[i]->setSelected(sel);
        // The selected tab uses the bar's tint; the others use unselectedItemTintColor, or gray
        // when it is unset.
        Color tint = sel ? tintColor() : unselectedItemTintColor.value_or(Color::gray());
        m_items[i]->setTitleColor(tint);
        m_items[i]->setTintColor(tint);
    }
}

void TabBarController::loadView() {
    auto v = View::create<View>(Rect{{0, 0}, Device::current().orientedSize()});
    v->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    v->setBackgroundColor(Color::black());
    setView(v);
    m_bar = View::create<TabBar>(this);
    m_bar->name = "tabBar";
    v->addSubview(m_bar);
    // Selects the first tab when tabs exist but none is selected.
    if (m_selected < 0 && !m_tabs.empty()) m_selected = 0;
    // The selected screen goes beneath the bar, which was added first.
    if (auto* sel = selectedViewController()) v->insertSubview(sel->view(), 0);
    m_bar->reload();
}

void TabBarController::layoutChildren() {
    auto b = view()->bounds();
    double bottom = Device::current().safeArea.bottom;
    // Bar height is 49 plus the bottom safe area: with a 34-point inset on an 844-point view the
    // bar is 83 tall at y 761.
    double h = barHeight + bottom;
    m_bar->setFrame({0, b.height() - h, b.width(), h});
    m_bar->layoutIfNeeded();
    // Unlike the navigation stack, the selected screen stops at the bar's top edge: 761 points
    // tall in the example above.
    if (auto* sel = selectedViewController()) sel->layoutViewIn({0, 0, b.width(), b.height() - h});
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs) {
    // The old tabs leave the parent before the new list replaces them.
    for (auto& t : m_tabs) t->removeFromParentViewController();
    m_tabs = std::move(vcs);
    for (auto& t : m_tabs) addChildViewController(t);
    // Selection restarts at the first tab, or -1 for no tabs, without appearance callbacks.
    m_selected = m_tabs.empty() ? -1 : 0;
    // Rebuilds the buttons only when the bar exists; loadView reloads it otherwise.
    if (m_bar) m_bar->reload();
}

ViewController* TabBarController::selectedViewController() const {
    // -1 or an index past the end gives null.
    if (m_selected < 0 || m_selected >= static_cast<int>(m_tabs.size())) return nullptr;
    return m_tabs[static_cast<size_t>(m_selected)].get();
}

std::vector<ViewController*> TabBarController::visibleChildren() const {
    std::vector<ViewController*> out;
    if (auto* s = selectedViewController()) out.push_back(s);
    return out;
}

void TabBarController::setSelectedIndex(int index) {
    // Out-of-range indexes and the current tab are ignored.
    if (index < 0 || index >= static_cast<int>(m_tabs.size()) || index == m_selected) return;
    auto* outgoing = selectedViewController();
    m_selected = index;
    // Before the view loads only the index is recorded; loadView inserts that tab's view.
    if (!isViewLoaded()) return;
    auto* incoming = selectedViewController();
    bool onScreen = view()->window() && isVisible();
    // The switch is never animated: the outgoing tab starts disappearing, its view leaves, the
    // incoming view goes under the bar and is laid out before it starts appearing, and both
    // transitions end once the bar has recolored.
    if (onScreen && outgoing) outgoing->beginAppearanceTransition(false, false);
    if (outgoing && outgoing->isViewLoaded()) outgoing->view()->removeFromSuperview();
    view()->insertSubview(incoming->view(), 0);
    layoutChildren();
    if (onScreen) incoming->beginAppearanceTransition(true, false);
    m_bar->setNeedsLayout();
    // Forces the bar to lay out now so the new selection's tint is applied before the transitions
    // end.
    m_bar->layoutIfNeeded();
    if (onScreen) {
        if (outgoing) outgoing->endAppearanceTransition();
        incoming->endAppearanceTransition();
    }
}

// ---- alerts ----

AlertController::AlertController(std::string title, std::string message, AlertStyle style)
    : m_alertTitle(std::move(title)), m_message(std::move(message)), m_style(style) {
    // Shown over full screen, with what it covers staying under its dimmed backdrop.
    modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
}

void AlertController::addAction(AlertAction action) {
    m_actions.push_back(std::move(action));
}

void AlertController::addTextField(std::function<void(TextField&)> configure) {
    auto f = View::create<TextField>(Rect{0, 0, 238, 30});
    // Fields are named by position: alertTextField0, alertTextField1 and so on.
    f->name = "alertTextField" + std::to_string(m_fields.size());
    // The configure callback runs right away, before the field is stored.
    if (configure) configure(*f);
    m_fields.push_back(f);
}

bool AlertController::tapAction(const std::string& title) {
    for (auto& a : m_actions) {
        // Only an enabled action with this exact title counts; when titles repeat the first match
        // is taken.
        if (a.title != title || !a.enabled) continue;
        // Only the first chosen action acts; any later tap returns false without dismissing again.
        if (m_acted) return false;
        m_acted = true;
        // The action is copied and the alert kept alive by the completion, so the handler runs
        // after the dismissal finishes, with the chosen action as its argument.
        AlertAction chosen = a;
        auto self = shared_from_this();
        dismiss(true, [chosen, self] {
            if (chosen.handler) chosen.handler(chosen);
        });
        return true;
    }
    return false;
}

void AlertController::loadView() {
    auto v = View::create<View>(Rect{{0, 0}, Device::current().orientedSize()});
    // A 40% black backdrop dims whatever lies beneath.
    v->setBackgroundColor(Color::rgb(0, 0, 0, 0.4));
    setView(v);
}

void AlertController::viewDidLoad() {
    auto& root = view();
    double width = 270;
    auto box = View::create<View>(Rect{0, 0, width, 100});
    box->name = "alertBox";
    box->setBackgroundColor(Color::white(0.96));
    box->layer()->cornerRadius = cornerRadius;
    box->setClipsToBounds(true);
    // y accumulates the box's content height from a 16-point top margin.
    double y = 16;
    if (image) {
        auto iv = View::create<ImageView>(image);
        // A 60-point image centered in the 270-point box (x 105), followed by an 8-point gap.
        iv->setFrame({(width - 60) / 2, y, 60, 60});
        iv->contentMode = ContentMode::ScaleAspectFit;
        iv->name = "alertImage";
        box->addSubview(iv);
        y += 68;
    }
    auto addText = [&](const std::string& text, const Font& font, const std::string& name) {
        // Empty texts take no space.
        if (text.empty()) return;
        auto l = View::create<Label>(Rect{16, y, width - 32, 20});
        l->setText(text);
        l->setFont(font);
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::Center);
        l->name = name;
        // Labels wrap to the 238-point inner width and are as tall as the measured text, plus a
        // 6-point gap.
        Size s = measureText(text, font, width - 32);
        l->setFrame({16, y, width - 32, s.height});
        box->addSubview(l);
        y += s.height + 6;
    };
    addText(m_alertTitle, Font::system(17, FontWeight::Semibold), "alertTitle");
    addText(m_message, Font::system(13), "alertMessage");
    for (auto& f : m_fields) {
        // Each field is 30 tall with 4 points above and 6 below, 40 in all.
        f->setFrame({16, y + 4, width - 32, 30});
        box->addSubview(f);
        y += 40;
    }
    y += 10;
    // Only exactly two actions in Alert style share a row; any other count, or the action-sheet
    // style, stacks them full width.
    bool sideBySide = m_actions.size() == 2 && m_style == AlertStyle::Alert;
    // The cancel action goes left in a pair, last in a list.
    std::vector<const AlertAction*> order;
    for (auto& a : m_actions)
        if (a.style != AlertActionStyle::Cancel) order.push_back(&a);
    for (auto& a : m_actions)
        if (a.style == AlertActionStyle::Cancel) order.insert(sideBySide ? order.begin() : order.end(), &a);
    double bw = sideBySide ? width / 2 : width;
    for (size_t i = 0; i < order.size(); ++i) {
        const auto* a = order[i];
        // In a pair the buttons are 135 points wide at x 0 and 135; in a list each is 270 wide at
        // x 0.
        auto b = View::create<Button>(Rect{sideBySide ? bw * double(i) : 0, y, bw, 44}, Button::Type::System);
        b->setTitle(a->title);
        b->name = "alertAction:" + a->title;
        b->titleFont =
            Font::system(17, a->style == AlertActionStyle::Cancel ? FontWeight::Semibold : FontWeight::Regular);
        b->setTitleColor(a->style == AlertActionStyle::Destructive ? Color::rgb(1, 0.23, 0.19)
                                                                   : Color::rgb(0, 0.48, 1));
        b->setEnabled(a->enabled);
        // The button keeps only a weak reference and goes through tapAction, so a tap and a direct
        // call share the once-only guard.
        std::weak_ptr<ViewController> weak = weak_from_this();
        std::string title = a->title;
        b->addAction(ControlEvent::TouchUpInside, [weak, title](View*) {
            if (auto self = std::dynamic_pointer_cast<AlertController>(weak.lock())) self->tapAction(title);
        });
        box->addSubview(b);
        // A pair shares one 44-point row, so y grows only after its second button; a list grows by
        // 44 per button.
        if (!sideBySide || i == order.size() - 1) y += 44;
    }
    Rect b = root->bounds();
    // The box is centered with its final height: a title 20 tall, a message 16 tall and two
    // side-by-side actions give 16 + 26 + 22 + 10 + 44 = 118.
    box->setFrame({(b.width() - width) / 2, (b.height() - y) / 2, width, y});
    // Flexible margins keep the box centered when the backdrop resizes.
    box->autoresizingMask = Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                            Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin;
    root->addSubview(box);
}

}  // namespace kit

namespace kit {

void TabBar::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    if (backgroundImage) {
        // The background image is stretched to the bar's bounds.
        ctx.drawImage(*backgroundImage, b);
    } else {
        // Without an image, barTintColor fills the bar, or a dark translucent default.
        ctx.fillRect(b, barTintColor.value_or(Color::white(0.08, 0.94)));
    }
    // A half-point hairline along the top edge is drawn unless a shadow image is set.
    if (!shadowImage) ctx.fillRect({0, 0, b.width(), 0.5}, Color::white(0.3, 0.6));
}

}  // namespace kit
