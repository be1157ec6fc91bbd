/*
 * Implements a screen controller: its root view is loaded lazily, either from its storyboard scene
 * or as a plain white view, and outlets and actions are looked up by name for the interface file.
 * An appearance state machine (Disappeared, Appearing, Appeared, Disappearing) runs the will/did
 * life-cycle calls once per change and forwards them to children whose views are in this view.
 * Modal presentation keys on the root-most ancestor ("host"): the host owns what it presents
 * through m_presented, and the presented screen points back weakly through m_presenting. present
 * and dismiss begin the appearance transitions at once and end them later on the main queue, after
 * kTransitionDuration when animated. Full-screen styles hide the presenter's view until dismissal.
 */
#include "kit/ui/ViewController.h"

#include <algorithm>

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Fatal.h"
#include "kit/core/MainThread.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/controllers/TabBarController.h"

namespace kit {

// Without a container the frame is an empty rect; present uses this result as the frame of a
// Custom presentation.
Rect PresentationController::frameOfPresentedViewInContainerView() const {
    return m_container ? m_container->bounds() : Rect{};
}

ViewController::ViewController() {
    // Every screen can be closed from its interface file, also one without a class of its own.
    action("dismissViewController", [this](View*) { dismiss(true); });
}

ViewController::~ViewController() {
    // Children can outlive this controller through other owners; clearing their back-pointer keeps
    // navigationController() and present from climbing into a destroyed parent.
    for (auto& c : m_children) c->m_parent = nullptr;
    // The view's back-pointer is cleared only while it still names this controller, since another
    // controller's setView may have taken the view.
    if (m_view && m_view->m_viewController == this) m_view->m_viewController = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    // If loadView sets no view (an override may skip setView), a view of the device's oriented
    // size is put in, so viewDidLoad always finds one.
    if (!m_view) {
        loadView();
        if (!m_view) setView(View::create<View>(Rect{{0, 0}, Device::current().orientedSize()}));
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> v) {
    KIT_ASSERT_MAIN_THREAD();
    if (m_view && m_view->m_viewController == this) m_view->m_viewController = nullptr;
    m_view = std::move(v);
    if (m_view) m_view->m_viewController = this;
}

void ViewController::loadView() {
    // A storyboard-backed controller builds its view from its scene; a failed load passes the
    // error's description to stopForUnusableFile.
    if (m_storyboard) {
        auto status = m_storyboard->loadViewFor(*this);
        if (!status.ok()) stopForUnusableFile(status.error().description);
        return;
    }
    // Flexible width and height let the default view follow its superview's size.
    auto v = View::create<View>(Rect{{0, 0}, Device::current().orientedSize()});
    v->setBackgroundColor(Color::whiteColor());
    v->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    setView(v);
}

// As on the phone, the title names the screen in its navigation bar and on its tab.
void ViewController::setTitle(const std::string& t) {
    KIT_ASSERT_MAIN_THREAD();
    m_title = t;
    m_navigationItem.title = t;
    m_tabBarItem.title = t;
    if (auto* nav = navigationController()) nav->updateBar();
    // The tab bar is reloaded only when the direct parent is a tab bar controller with a loaded
    // view and a tab bar, so renaming never loads that controller's view.
    if (auto* tabs = dynamic_cast<TabBarController*>(m_parent); tabs && tabs->isViewLoaded() && tabs->tabBar())
        tabs->tabBar()->reload();
}

void ViewController::setStoryboard(std::shared_ptr<Storyboard> sb, std::string sceneId) {
    m_storyboard = std::move(sb);
    m_sceneId = std::move(sceneId);
}

// False both for an undeclared name and for a view whose type the outlet's cast rejects.
bool ViewController::connectOutlet(const std::string& name, const std::shared_ptr<View>& v) {
    auto it = m_outlets.find(name);
    return it != m_outlets.end() && it->second(v);
}

std::function<void(View*)> ViewController::actionNamed(const std::string& name) const {
    auto it = m_actions.find(name);
    return it == m_actions.end() ? nullptr : it->second;
}

// Runs the action synchronously; false only when no action has that name.
bool ViewController::sendAction(const std::string& name, View* sender) {
    auto fn = actionNamed(name);
    if (!fn) return false;
    fn(sender);
    return true;
}

// ---- appearance ----

std::vector<ViewController*> ViewController::visibleChildren() const {
    std::vector<ViewController*> out;
    // A child counts only if its view is loaded and lies inside this controller's view, so a child
    // whose view left the tree gets no appearance calls.
    for (auto& c : m_children)
        if (c->isViewLoaded() && m_view && c->m_view->isDescendantOf(m_view.get())) out.push_back(c.get());
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Repeated calls in the same direction are ignored, so a container and a presentation both
    // forwarding give one viewWillAppear; reversing mid-transition (Disappearing to appearing) is
    // allowed.
    if (appearing && (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing)) return;
    if (!appearing && (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing)) return;
    // Loads the view so m_view exists for the layout below.
    view();
    // Kept so endAppearanceTransition passes the same flag to viewDidAppear or viewDidDisappear.
    m_appearanceAnimated = animated;
    if (appearing) {
        m_appearance = Appearance::Appearing;
        viewWillAppear(animated);
        // Layout runs after viewWillAppear so changes made there are laid out before the screen
        // shows.
        m_view->layoutIfNeeded();
    } else {
        m_appearance = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    // Children are forwarded after this controller's own call, so a parent's viewWillAppear comes
    // before its children's.
    for (auto* c : visibleChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    // In a settled state nothing changes here, but children are still forwarded.
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    }
    for (auto* c : visibleChildren()) c->endAppearanceTransition();
}

void ViewController::layoutViewIn(const Rect& frame) {
    // Order: frame first, then viewWillLayoutSubviews, containers place children, the view lays
    // itself out, then viewDidLayoutSubviews.
    view()->setFrame(frame);
    viewWillLayoutSubviews();
    layoutChildren();
    m_view->layoutIfNeeded();
    viewDidLayoutSubviews();
}

// ---- containment ----

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    KIT_ASSERT_MAIN_THREAD();
    // The child first leaves any parent, so it is never in two child lists; adding an existing
    // child again moves it to the end.
    if (!child || child.get() == this) return;
    child->removeFromParentViewController();
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_parent) return;
    auto* parent = m_parent;
    // Erasing from the parent's list may drop the last owner; this reference keeps the controller
    // alive to the end of the call.
    auto keep = shared_from_this();
    auto& kids = parent->m_children;
    kids.erase(std::remove_if(kids.begin(), kids.end(), [this](auto& c) { return c.get() == this; }), kids.end());
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a NavigationController never finds itself.
    for (auto* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (auto* p = m_parent; p; p = p->m_parent)
        if (auto* tab = dynamic_cast<TabBarController*>(p)) return tab;
    return nullptr;
}

// ---- presentation ----

ViewController* ViewController::presentedViewController() const {
    if (m_presented) return m_presented.get();
    // A child falls back to its ancestors, so any controller inside a container reports what the
    // container's root presents.
    return m_parent ? m_parent->presentedViewController() : nullptr;
}

ViewController* ViewController::presentingViewController() const {
    if (auto p = m_presenting.lock()) return p.get();
    return m_parent ? m_parent->presentingViewController() : nullptr;
}

ModalPresentationStyle ViewController::resolvedPresentationStyle() const {
    auto s = modalPresentationStyle;
    // Example: Automatic becomes PageSheet; on a phone a FormSheet also becomes PageSheet, on a
    // pad it stays.
    if (s == ModalPresentationStyle::Automatic || s == ModalPresentationStyle::Popover)
        s = ModalPresentationStyle::PageSheet;
    if (!Device::current().isPad() && (s == ModalPresentationStyle::FormSheet)) s = ModalPresentationStyle::PageSheet;
    return s;
}

static bool coversPresenter(ModalPresentationStyle s) {
    // Only these styles hide the presenter; OverFullScreen and the rest leave it showing.
    return s == ModalPresentationStyle::FullScreen || s == ModalPresentationStyle::CurrentContext;
}

static Window* windowOf(ViewController* vc) {
    // Climbs each controller to its root-most parent and returns that root's window if its view is
    // loaded and in one; otherwise continues from that root's presenter.
    for (auto* c = vc; c; c = c->presentingViewController()) {
        auto* top = c;
        while (top->parentViewController()) top = top->parentViewController();
        if (top->isViewLoaded() && top->view()->window()) return top->view()->window();
        if (!top->presentingViewController()) break;
        c = top;
    }
    return nullptr;
}

void ViewController::present(std::shared_ptr<ViewController> vc, bool animated, std::function<void()> completion) {
    KIT_ASSERT_MAIN_THREAD();
    if (!vc) return;
    // The presentation context: the root-most ancestor of this controller.
    ViewController* host = this;
    while (host->m_parent) host = host->m_parent;
    // One presentation per context: a second present is logged and dropped without running its
    // completion.
    if (host->m_presented) {
        log("Attempt to present " + vc->className() + " on " + className() + " which is already presenting " +
            host->m_presented->className());
        return;
    }
    Window* window = windowOf(host);
    if (!window) {
        log("Attempt to present " + vc->className() + " on " + className() +
            " whose view is not in the window hierarchy");
        return;
    }
    // Loaded first: a screen may turn the device as it loads, and its frame follows the turn.
    vc->loadViewIfNeeded();
    auto style = vc->resolvedPresentationStyle();
    // The host owns the presented controller; the back link is weak so the pair forms no cycle.
    host->m_presented = vc;
    vc->m_presenting = host->shared_from_this();
    vc->m_beingPresented = true;

    Rect frame = window->bounds();
    if (style == ModalPresentationStyle::Custom) {
        // The weak delegate wins, the strong one is the fallback; with neither, or a null result,
        // the default controller's frame is the whole window.
        std::shared_ptr<TransitioningDelegate> td = vc->transitioningDelegate.lock();
        if (!td) td = vc->strongTransitioningDelegate;
        if (td) vc->m_presentationController = td->presentationController(vc, host->shared_from_this(), this);
        if (!vc->m_presentationController)
            vc->m_presentationController = std::make_shared<PresentationController>(vc, host->shared_from_this());
        vc->m_presentationController->setContainerView(window);
        frame = vc->m_presentationController->frameOfPresentedViewInContainerView();
    } else if (style == ModalPresentationStyle::PageSheet || style == ModalPresentationStyle::FormSheet) {
        auto safe = window->safeAreaInsets();
        if (Device::current().isPad()) {
            // Example, pad, 1024x768 window, safe.top 20: FormSheet gives w 540, h min(728, 620) =
            // 620, frame (242, 74, 540, 620); PageSheet gives w 704, h 728, frame (160, 20, 704,
            // 728).
            double w = std::min(frame.width(), style == ModalPresentationStyle::FormSheet ? 540.0 : 704.0);
            double h = std::min(frame.height() - 2 * safe.top,
                                style == ModalPresentationStyle::FormSheet ? 620.0 : frame.height());
            frame = {(frame.width() - w) / 2, (frame.height() - h) / 2, w, h};
        } else {
            // Example, phone, 390x844 window, safe.top 47: frame (0, 57, 390, 787).
            frame = {0, safe.top + 10, frame.width(), frame.height() - safe.top - 10};
        }
    }
    // The presented screen starts appearing before a covered presenter starts disappearing.
    vc->beginAppearanceTransition(true, animated);
    bool covers = coversPresenter(style);
    if (covers) host->beginAppearanceTransition(false, animated);
    vc->view()->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    // In the window before it is laid out: a sheet below the status bar gets no inset for it.
    vc->view()->setFrame(frame);
    window->addSubview(vc->view());
    vc->layoutViewIn(frame);
    // Captures strong references so both screens live until finish runs, even if dismissed
    // meanwhile.
    auto finish = [vc, host = host->shared_from_this(), covers, animated, completion = std::move(completion)] {
        vc->m_beingPresented = false;
        // Dismissed while it came in: the dismissal has begun the way back for both screens and
        // ends it; the presenter stays in the window.
        bool undone = vc->m_beingDismissed || host->m_presented != vc;
        if (covers && host->isViewLoaded() && !undone) {
            host->endAppearanceTransition();
            // Views under a full-screen presentation leave the window until it is dismissed.
            host->view()->setHidden(true);
            // Recorded so dismiss unhides exactly these views.
            host->m_hiddenForPresentation.push_back(host->view().get());
        }
        if (!undone) vc->endAppearanceTransition();
        Application::shared().attemptRotationToDeviceOrientation();
        if (completion) completion();
    };
    // Even unanimated, finish runs on a later turn of the main queue, never inside present.
    if (animated)
        DispatchQueue::main().asyncAfter(kTransitionDuration, finish);
    else
        DispatchQueue::main().async(finish);
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    KIT_ASSERT_MAIN_THREAD();
    // Dismissing a presenter dismisses what it presents; otherwise the presented controller asks
    // its presenter. A presenter whose presented screen is already leaving is itself the one to go:
    // asking it to dismiss again would only repeat that dismissal and leave it on screen.
    ViewController* host = this;
    while (host->m_parent) host = host->m_parent;
    std::shared_ptr<ViewController> presenter;
    // The host dismisses what it presents unless that is already leaving; then the host is the
    // presented one and asks its own presenter.
    if (host->m_presented && !host->m_presented->m_beingDismissed)
        presenter = host->shared_from_this();
    else if (auto p = host->m_presenting.lock())
        presenter = p;
    if (!presenter || !presenter->m_presented) {
        // With nothing to dismiss the completion still runs, asynchronously.
        if (completion) DispatchQueue::main().async(completion);
        return;
    }
    auto presented = presenter->m_presented;
    // Everything presented above goes too, without its own transitions.
    std::vector<std::shared_ptr<ViewController>> chain;
    // Example: A presents B, B presents C: chain is [B, C].
    for (auto c = presented; c; c = c->m_presented) chain.push_back(c);
    // Only the bottom screen's style decides whether the presenter was covered.
    auto style = presented->resolvedPresentationStyle();
    bool covers = coversPresenter(style);
    // Only the bottom screen is marked; present's finish checks this mark.
    presented->m_beingDismissed = true;
    // Top-most first: C begins disappearing before B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    if (covers) {
        // Views are shown again before the presenter's viewWillAppear, so it sees them visible.
        for (auto* v : presenter->m_hiddenForPresentation) v->setHidden(false);
        presenter->m_hiddenForPresentation.clear();
        presenter->beginAppearanceTransition(true, animated);
    }
    // The chain is captured by value, keeping every controller alive until finish.
    auto finish = [presenter, chain, covers, completion = std::move(completion)] {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto& c = *it;
            if (c->isViewLoaded()) c->view()->removeFromSuperview();
            c->endAppearanceTransition();
            c->m_beingDismissed = false;
            // Each link is reset, so no controller in the chain keeps another.
            c->m_presenting.reset();
            c->m_presented.reset();
        }
        // Cleared only if the presenter still names the chain's first controller.
        if (presenter->m_presented == chain.front()) presenter->m_presented.reset();
        if (covers) presenter->endAppearanceTransition();
        Application::shared().attemptRotationToDeviceOrientation();
        if (completion) completion();
    };
    if (animated)
        DispatchQueue::main().asyncAfter(kTransitionDuration, finish);
    else
        DispatchQueue::main().async(finish);
}

void ViewController::performSegue(const std::string& identifier, ViewController* sender) {
    KIT_ASSERT_MAIN_THREAD();
    // Without a storyboard no segue can be found; the call is logged and does nothing.
    if (!m_storyboard) {
        log("Receiver (" + className() + ") has no segue with identifier '" + identifier + "'");
        return;
    }
    m_storyboard->performSegue(*this, identifier, sender);
}

}  // namespace kit
