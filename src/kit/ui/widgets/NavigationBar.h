#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

// The bar at the top of a navigation controller: the title, a back button and the screen's own
// bar items (left items take the back button's place, right items sit at the right end).
class NavigationBar : public View {
public:
    NavigationBar();
    std::string className() const override { return "NavigationBar"; }
    // Shows the item's title and buttons in `shown` (the look of the screen on top, or `look`).
    void update(const NavigationItem& item, bool showBack, const NavigationBarLook& shown);
    // The bar's own look, shown where no screen of the stack sets one.
    NavigationBarLook look;
    // The look shown now.
    const NavigationBarLook& shownLook() const { return m_shown; }
    const std::shared_ptr<Label>& titleLabel() const { return m_title; }
    const std::shared_ptr<Button>& backButton() const { return m_back; }
    // The buttons of the bar items, in the items' order.
    const std::vector<std::shared_ptr<Button>>& leftButtons() const { return m_left; }
    const std::vector<std::shared_ptr<Button>>& rightButtons() const { return m_right; }
    void layoutSubviews() override;

private:
    std::shared_ptr<Button> makeItemButton(const BarButtonItem& item);
    NavigationBarLook m_shown;
    std::shared_ptr<Label> m_title;
    std::shared_ptr<Button> m_back;
    std::vector<std::shared_ptr<Button>> m_left;
    std::vector<std::shared_ptr<Button>> m_right;
};

}  // namespace kit
