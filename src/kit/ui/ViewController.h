#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Value.h"
#include "kit/gfx/Image.h"
#include "kit/ui/View.h"

namespace kit {

class NavigationController;
class TabBarController;
class Storyboard;
class PresentationController;
class ViewController;

enum class ModalPresentationStyle {
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    CurrentContext = 3,
    Custom = 4,
    OverFullScreen = 5,
    OverCurrentContext = 6,
    Popover = 7,
    None = -1,
    Automatic = -2
};

// A weak outlet: the interface file connects it; it empties when the view goes away.
template <typename T>
class Outlet {
public:
    Outlet() = default;
    Outlet& operator=(const std::shared_ptr<T>& v) {
        m_ptr = v;
        return *this;
    }
    std::shared_ptr<T> get() const { return m_ptr.lock(); }
    T* operator->() const { return m_ptr.lock().get(); }
    T& operator*() const { return *m_ptr.lock(); }
    explicit operator bool() const { return !m_ptr.expired(); }

private:
    std::weak_ptr<T> m_ptr;
};

struct TabBarItem {
    std::string title;
    Image::Ptr image;
    Image::Ptr selectedImage;
    std::string imageName;
    int tag = 0;
    std::string badgeValue;
};

// An item of a navigation bar: an image (drawn as a template in the tint) or a title.
struct BarButtonItem {
    std::string title;
    Image::Ptr image;
    std::function<void()> action;
    // The bar's tint when none.
    std::optional<Color> tintColor;
    bool enabled = true;
    // The name tours tap it by and dumps show; when empty, the image's resource name or the title.
    std::string name;
};

// How a navigation bar looks: its background (an image drawn instead of the translucent look, or
// see-through) and its title colour.
struct NavigationBarLook {
    Image::Ptr backgroundImage;
    Image::Ptr shadowImage;
    bool transparent = false;
    Color titleColor = Color::black();
};

struct NavigationItem {
    std::string title;
    std::vector<BarButtonItem> leftItems;
    std::vector<BarButtonItem> rightItems;
    bool hidesBackButton = false;
    std::string backButtonTitle;
    // Title colour of the bar's standard appearance when this screen shows.
    std::optional<Color> titleColor;
    // The bar's look while this screen, or one pushed above it without a look of its own, is on
    // top; it ends when the screen leaves the stack (the bar's own look comes back).
    std::optional<NavigationBarLook> barLook;
};

// A segue of the interface file, as handed to prepareForSegue.
struct StoryboardSegue {
    std::string identifier;
    std::shared_ptr<ViewController> source;
    std::shared_ptr<ViewController> destination;
};

// Hands out the frame of a custom presentation (the platform's presentation controller).
class PresentationController {
public:
    PresentationController(std::shared_ptr<ViewController> presented, std::shared_ptr<ViewController> presenting)
        : m_presented(std::move(presented)), m_presenting(std::move(presenting)) {}
    virtual ~PresentationController() = default;
    virtual Rect frameOfPresentedViewInContainerView() const;
    View* containerView() const { return m_container; }
    void setContainerView(View* v) { m_container = v; }
    // What this controller (or, for a child, its presentation context) presents.
    ViewController* presentedViewController() const;
    ViewController* presentingViewController() const { return m_presenting.lock().get(); }

private:
    // Weak: the presented screen keeps its presentation controller, and the presenting screen
    // keeps the presented one while it shows; strong pointers back would keep them all for good.
    std::weak_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    View* m_container = nullptr;
};

// The transitioning delegate of a custom presentation.
class TransitioningDelegate {
public:
    virtual ~TransitioningDelegate() = default;
    virtual std::shared_ptr<PresentationController> presentationController(std::shared_ptr<ViewController> presented,
                                                                           std::shared_ptr<ViewController> presenting,
                                                                           ViewController* source) = 0;
};

// One screen: owns its root view (loaded lazily), takes part in presentation and containment,
// and gets the life-cycle calls.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    // The class name shown in dumps and used by the interface file.
    virtual std::string className() const { return "ViewController"; }

    // The root view; loads it on first access (loadView, then viewDidLoad).
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> v);
    virtual void loadView();
    void loadViewIfNeeded() { view(); }

    // Life cycle.
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewWillTransitionToSize(Size size) {}
    virtual void didReceiveMemoryWarning() {}
    bool isVisible() const { return m_appearance == Appearance::Appeared; }

    std::string title() const { return m_title; }
    virtual void setTitle(const std::string& t);
    NavigationItem& navigationItem() { return m_navigationItem; }
    TabBarItem& tabBarItem() { return m_tabBarItem; }
    // The identifier in the interface file ("MainCard_ID"), and the scene it came from.
    std::string restorationIdentifier;
    Storyboard* storyboard() const { return m_storyboard.get(); }
    std::shared_ptr<Storyboard> storyboardRef() const { return m_storyboard; }
    void setStoryboard(std::shared_ptr<Storyboard> sb, std::string sceneId);
    const std::string& sceneId() const { return m_sceneId; }
    UserInterfaceStyle overrideUserInterfaceStyle = UserInterfaceStyle::Unspecified;

    // Presentation.
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::Automatic;
    // Presented, it is left only through its own controls: going back (Escape, a tour's `back`)
    // does not dismiss it.
    bool modalInPresentation = false;
    std::weak_ptr<TransitioningDelegate> transitioningDelegate;
    std::shared_ptr<TransitioningDelegate> strongTransitioningDelegate;  // kept by the caller usually
    void present(std::shared_ptr<ViewController> vc, bool animated, std::function<void()> completion = nullptr);
    void dismiss(bool animated, std::function<void()> completion = nullptr);
    // What this controller (or, for a child, its presentation context) presents.
    ViewController* presentedViewController() const;
    std::shared_ptr<ViewController> presentedRef() const { return m_presented; }
    ViewController* presentingViewController() const;
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    PresentationController* presentationController() const { return m_presentationController.get(); }
    // The effective style (automatic resolved for the device).
    ModalPresentationStyle resolvedPresentationStyle() const;

    // Containment.
    ViewController* parentViewController() const { return m_parent; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void didMoveToParentViewController(ViewController* parent) {}
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    // The children whose views show now (containers override).
    virtual std::vector<ViewController*> visibleChildren() const;

    // Segues.
    void performSegue(const std::string& identifier, ViewController* sender);
    virtual bool shouldPerformSegue(const std::string& identifier, ViewController* sender) { return true; }
    virtual void prepareForSegue(StoryboardSegue& segue, ViewController* sender) {}

    // Outlets and actions, declared by subclasses in their constructors and connected by the
    // interface file. Unknown names are load errors.
    template <typename T>
    void outlet(const std::string& name, Outlet<T>& slot) {
        m_outlets[name] = [&slot](const std::shared_ptr<View>& v) {
            auto t = std::dynamic_pointer_cast<T>(v);
            if (!t) return false;
            slot = t;
            return true;
        };
    }
    void action(const std::string& name, std::function<void(View* sender)> fn) { m_actions[name] = std::move(fn); }
    bool hasOutlet(const std::string& name) const { return m_outlets.count(name) > 0; }
    bool hasAction(const std::string& name) const { return m_actions.count(name) > 0; }
    bool connectOutlet(const std::string& name, const std::shared_ptr<View>& v);
    std::function<void(View*)> actionNamed(const std::string& name) const;
    // Runs an action by name (tours).
    bool sendAction(const std::string& name, View* sender = nullptr);
    // Interface-file attributes set on the controller.
    virtual bool setValueForKey(const std::string& key, const Value& value) { return false; }

    // Orientation.
    virtual bool prefersStatusBarHidden() const { return false; }

    // Appearance transitions, called by containers and presentation (with children forwarded).
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // A free-standing presentation root (the window's root) uses this to place its view.
    void layoutViewIn(const Rect& frame);

protected:
    // Containers call this to put a child's view in place and size it.
    virtual void layoutChildren() {}

private:
    friend class Window;
    friend class NavigationController;
    friend class TabBarController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void finishPresentation(bool animated, std::function<void()> completion);

    std::shared_ptr<View> m_view;
    std::string m_title;
    NavigationItem m_navigationItem;
    TabBarItem m_tabBarItem;
    std::shared_ptr<Storyboard> m_storyboard;
    std::string m_sceneId;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    std::shared_ptr<PresentationController> m_presentationController;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
    ViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::map<std::string, std::function<bool(const std::shared_ptr<View>&)>> m_outlets;
    std::map<std::string, std::function<void(View*)>> m_actions;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearanceAnimated = false;
    std::vector<View*> m_hiddenForPresentation;
};

// Transition length of animated presentations and pushes, on the run loop's clock.
inline constexpr double kTransitionDuration = 0.3;

}  // namespace kit
