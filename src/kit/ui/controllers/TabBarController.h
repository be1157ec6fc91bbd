#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/TabBar.h"

namespace kit {

class TabBarController : public ViewController {
public:
    // The tabs are the program's places, not a page opened from one: going back never leaves them.
    TabBarController() { modalInPresentation = true; }
    std::string className() const override { return "TabBarController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_tabs; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs);
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    ViewController* selectedViewController() const;
    const std::shared_ptr<TabBar>& tabBar() {
        view();
        return m_bar;
    }
    // Asked before a tab the user taps is selected.
    std::function<bool(ViewController*)> shouldSelect;

    void loadView() override;
    std::vector<ViewController*> visibleChildren() const override;
    static constexpr double barHeight = 49;

protected:
    void layoutChildren() override;

private:
    std::vector<std::shared_ptr<ViewController>> m_tabs;
    int m_selected = -1;
    std::shared_ptr<TabBar> m_bar;
};

}  // namespace kit
