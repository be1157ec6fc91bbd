#include "kit/ui/widgets/NavigationBar.h"

#include <algorithm>

namespace kit {

NavigationBar::NavigationBar() : View(Rect{0, 0, 390, 44}) {
    m_title = View::create<Label>(Rect{60, 0, 270, 44});
    m_title->setFont(Font::system(17, FontWeight::Semibold));
    m_title->setTextAlignment(TextAlignment::Center);
    m_title->name = "navigationTitle";
    addSubview(m_title);
    m_back = View::create<Button>(Rect{8, 0, 80, 44}, Button::Type::System);
    m_back->setTitle("‹ Back");
    m_back->name = "navigationBack";
    m_back->setHidden(true);
    addSubview(m_back);
    setBackgroundColor(Color::white(0.97, 0.94));
}

void NavigationBar::update(const NavigationItem& item, bool showBack) {
    m_title->setText(item.title);
    m_title->setTextColor(item.titleColor.value_or(titleColor));
    m_back->setHidden(!showBack || item.hidesBackButton);
    if (!item.backButtonTitle.empty()) m_back->setTitle("‹ " + item.backButtonTitle);
    setBackgroundColor(transparent || backgroundImage ? Color::clear() : Color::white(0.97, 0.94));
}

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    double top = b.height() - 44;
    m_title->setFrame({70, top, std::max(0.0, b.width() - 140), 44});
    m_back->setFrame({8, top, 80, 44});
}

}  // namespace kit
