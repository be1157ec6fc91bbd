#pragma once
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

// The bar at the top of a navigation controller: title and a back button.
class NavigationBar : public View {
public:
    NavigationBar();
    std::string className() const override { return "NavigationBar"; }
    void update(const NavigationItem& item, bool showBack);
    Image::Ptr backgroundImage;  // set: the bar draws it instead of its translucent look
    Image::Ptr shadowImage;
    bool transparent = false;
    Color titleColor = Color::black();
    const std::shared_ptr<Label>& titleLabel() const { return m_title; }
    const std::shared_ptr<Button>& backButton() const { return m_back; }
    void layoutSubviews() override;

private:
    std::shared_ptr<Label> m_title;
    std::shared_ptr<Button> m_back;
};

}  // namespace kit
