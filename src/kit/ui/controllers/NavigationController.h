#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/NavigationBar.h"

namespace kit {

class NavigationController : public ViewController {
public:
    NavigationController() = default;
    explicit NavigationController(std::shared_ptr<ViewController> root);
    std::string className() const override { return "NavigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated = false);
    void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    void popToRootViewController(bool animated);
    ViewController* topViewController() const;
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;
    const std::shared_ptr<NavigationBar>& navigationBar() {
        view();
        return m_bar;
    }
    // A screen that hides the bar as it appears hides it while it is on top: the bar state of the
    // screen below is kept when a screen is pushed over it and comes back when that screen is popped.
    bool navigationBarHidden = false;
    // Sets navigationBarHidden and shows the bar that way at once.
    void setNavigationBarHidden(bool hidden);
    void updateBar();
    // Shown over a pushed screen while the bar is hidden: the way back stays on screen.
    const std::shared_ptr<Button>& floatingBackButton() {
        view();
        return m_floatingBack;
    }
    // A touch starting this close to the left edge and swiping right pops a pushed screen.
    static constexpr double kEdgeSwipeWidth = 20;

    void loadView() override;
    std::vector<ViewController*> visibleChildren() const override;

protected:
    void layoutChildren() override;

private:
    Rect contentFrame() const;
    void show(ViewController* incoming, ViewController* outgoing, bool animated, std::function<void()> after);
    void updateFloatingBack();
    void forgetBarStates();
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<Button> m_floatingBack;
    // The bar state of each covered screen, restored when it is on top again.
    std::vector<std::pair<const ViewController*, bool>> m_barHiddenUnder;
};

}  // namespace kit
