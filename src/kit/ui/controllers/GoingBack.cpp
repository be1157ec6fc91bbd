/*
 * Finds the screen on top by following presentations, the selected tab and navigation tops, and
 * goes back from it by popping a pushed screen or else dismissing the presented container that
 * holds it.
 */
#include "kit/ui/controllers/GoingBack.h"

#include "kit/core/MainThread.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/controllers/TabBarController.h"

namespace kit {

ViewController* topViewController(ViewController* vc) {
    // Presented screens come before a container's children; only a null root gives null.
    while (vc) {
        if (auto* p = vc->presentedViewController()) {
            vc = p;
        } else if (auto* tab = dynamic_cast<TabBarController*>(vc); tab && tab->selectedViewController()) {
            vc = tab->selectedViewController();
        } else if (auto* nav = dynamic_cast<NavigationController*>(vc); nav && nav->topViewController()) {
            vc = nav->topViewController();
        } else {
            return vc;
        }
    }
    return nullptr;
}

bool goBack(ViewController* root) {
    KIT_ASSERT_MAIN_THREAD();
    auto* top = topViewController(root);
    if (!top) return false;
    if (auto* nav = top->navigationController(); nav && nav->viewControllers().size() > 1) {
        nav->popViewController(true);
        return true;
    }
    // The presented screen that holds the top one: the root-most of its containers.
    ViewController* presented = top;
    while (presented->parentViewController()) presented = presented->parentViewController();
    // Dismisses only a presented screen that is allowed to leave and is not already leaving.
    if (!presented->presentingViewController()) return false;
    if (presented->modalInPresentation || presented->isBeingDismissed()) return false;
    presented->dismiss(true);
    return true;
}

}  // namespace kit
