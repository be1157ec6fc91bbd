/*
 * Sets up each connected scene's window from the storyboard that suits the device. A web link
 * activity becomes a switch to the second tab, where a ViewDecide screen is asked to open from the
 * link. Both steps are deferred on the main queue: the tab bar is searched half a second after the
 * link arrives, and the screen call is queued again after the tab selection. Weak pointers make
 * each step do nothing once its object is gone.
 */
#include "app/SceneDelegate.h"

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Fatal.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/controllers/TabBarController.h"
#include "talk/ViewDecide.h"

KIT_REGISTER_SCENE_DELEGATE(SceneDelegate);

void SceneDelegate::willConnect(kit::WindowScene& scene, const kit::SceneSession&, const kit::ConnectionOptions&) {
    window = kit::Window::make(&scene);
    scene.addWindow(window);
    // iPad devices load "Main_iPad"; every other device loads "Main".
    std::string name = kit::Device::current().isPad() ? "Main_iPad" : "Main";
    auto storyboard = kit::Storyboard::load(name);
    if (!storyboard) kit::stopForUnusableFile(storyboard.error().description);
    auto initial = (*storyboard)->instantiateInitialViewController();
    // Without an initial controller, the window stays added to the scene but has no root and is
    // not made key and visible.
    if (!initial) {
        kit::log("Could not instantiate initial view controller from storyboard.");
        return;
    }
    window->setRootViewController(initial);
    window->makeKeyAndVisible();
}

void SceneDelegate::continueUserActivity(kit::WindowScene&, const kit::UserActivity& activity) {
    kit::log("Function 'continue' called in SceneDelegate");
    if (!activity.webpageURL) return;
    kit::log("Deep link URL received: " + *activity.webpageURL);
    routeDeepLink(*activity.webpageURL);
}

void SceneDelegate::routeDeepLink(const std::string& url) {
    kit::log("Handling deep link: " + url);
    std::weak_ptr<SceneDelegate> weak = weak_from_this();
    kit::DispatchQueue::main().asyncAfter(0.5, [weak] {
        if (auto self = weak.lock()) self->selectTalkerTab();
    });
}

void SceneDelegate::selectTalkerTab() {
    kit::Window* key = nullptr;
    // The first key window among the application's windows is used; with none, nothing is
    // selected.
    for (auto* w : kit::Application::shared().windows())
        if (w->isKeyWindow()) {
            key = w;
            break;
        }
    kit::TabBarController* tabs = key ? findTabBarController(key->rootViewController().get()) : nullptr;
    if (!tabs) {
        kit::log("No key window or root UITabBarController found.");
        return;
    }
    tabs->setSelectedIndex(1);
    const auto& vcs = tabs->viewControllers();
    if (vcs.size() < 2) {
        kit::log("Could not cast the second view controller as ViewDecide.");
        return;
    }
    auto second = vcs[1];
    // The second tab may wrap the chooser in a navigation controller, whose top screen is checked,
    // or it may be the chooser itself.
    if (auto* nav = dynamic_cast<kit::NavigationController*>(second.get())) {
        auto* top = nav->topViewController();
        if (auto* chooser = dynamic_cast<ViewDecide*>(top)) {
            // The raw chooser pointer is used only while the weak pointer to the same controller
            // still locks.
            std::weak_ptr<kit::ViewController> weak = top->weak_from_this();
            kit::DispatchQueue::main().async([weak, chooser] {
                if (weak.lock()) chooser->openVeilvoxiPadFromLink();
            });
        } else {
            kit::log("Could not cast the top view controller of UINavigationController as ViewDecide.");
        }
        return;
    }
    if (auto* chooser = dynamic_cast<ViewDecide*>(second.get())) {
        std::weak_ptr<kit::ViewController> weak = second;
        kit::DispatchQueue::main().async([weak, chooser] {
            if (weak.lock()) chooser->openVeilvoxiPadFromLink();
        });
        return;
    }
    kit::log("Could not cast the second view controller as ViewDecide.");
}

// The search checks the controller itself, then a navigation controller's top screen, then the
// presented screen, and ends with null. A navigation root whose top screen presents a tab bar is
// found in three steps.
kit::TabBarController* SceneDelegate::findTabBarController(kit::ViewController* vc) {
    if (!vc) return nullptr;
    if (auto* tab = dynamic_cast<kit::TabBarController*>(vc)) return tab;
    if (auto* nav = dynamic_cast<kit::NavigationController*>(vc)) return findTabBarController(nav->topViewController());
    return findTabBarController(vc->presentedViewController());
}
