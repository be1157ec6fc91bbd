#pragma once
#include <functional>
#include <memory>
#include <string>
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
    bool navigationBarHidden = false;
    void updateBar();

    void loadView() override;
    std::vector<ViewController*> visibleChildren() const override;

protected:
    void layoutChildren() override;

private:
    Rect contentFrame() const;
    void show(ViewController* incoming, ViewController* outgoing, bool animated, std::function<void()> after);
    std::shared_ptr<NavigationBar> m_bar;
};

}  // namespace kit
