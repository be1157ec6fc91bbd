/*
 * Builds and lays out a navigation bar: a title label, a back button hidden by default, and
 * buttons made from the current item's left and right bar items. update rebuilds every item button
 * and the colours from a NavigationItem and a look, then asks for layout. layoutSubviews puts
 * everything in a 44-point strip along the bottom of the bounds, packs left buttons after the back
 * button and right buttons inward from the right edge, and fits the title between them.
 */
#include "kit/ui/widgets/NavigationBar.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// Image items are 44 points wide with a 24-point image centred inside by insets.
constexpr double kBarHeight = 44;
constexpr double kItemMargin = 8;
constexpr double kImageItemWidth = 44;
constexpr double kImageSide = 24;
}  // namespace

// These starting frames are replaced by layoutSubviews.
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

std::shared_ptr<Button> NavigationBar::makeItemButton(const BarButtonItem& item) {
    // Every button starts 44 wide; an image button keeps that width, and a title button widens.
    auto b = View::create<Button>(Rect{0, 0, kImageItemWidth, kBarHeight}, Button::Type::System);
    if (item.image) {
        b->setImage(item.image);
        b->imageName = item.image->resourceName();
        // (44 - 24) / 2 gives a 10-point inset on every side, centring the 24-point image.
        double inset = (kBarHeight - kImageSide) / 2;
        b->setContentEdgeInsets({inset, (kImageItemWidth - kImageSide) / 2, inset, (kImageItemWidth - kImageSide) / 2});
    } else {
        b->setTitle(item.title);
        Size ts = measureText(item.title, b->titleFont());
        // Width is the rounded-up title width plus 16, at least 44: a title 50.3 wide gives 67.
        b->setFrame({0, 0, std::max(kImageItemWidth, std::ceil(ts.width) + 16), kBarHeight});
    }
    if (item.tintColor) {
        b->setTintColor(*item.tintColor);
        b->setTitleColor(*item.tintColor);
    }
    b->setEnabled(item.enabled);
    // Named by the item's own name, else its image's resource name, else its title.
    b->name = !item.name.empty() ? item.name : item.image ? item.image->resourceName() : item.title;
    if (item.action) {
        // The action is copied into the closure, so the button does not depend on the item
        // outliving it.
        auto action = item.action;
        // Fires only on a touch released inside.
        b->addAction(ControlEvent::TouchUpInside, [action](View*) { action(); });
    }
    return b;
}

void NavigationBar::update(const NavigationItem& item, bool showBack, const NavigationBarLook& shown) {
    m_shown = shown;
    m_title->setText(item.title);
    m_title->setTextColor(item.titleColor.value_or(shown.titleColor));
    // Left items stand in for the back button, as on the phone.
    m_back->setHidden(!showBack || item.hidesBackButton || !item.leftItems.empty());
    // An empty back title leaves the one set by an earlier update.
    if (!item.backButtonTitle.empty()) m_back->setTitle("‹ " + item.backButtonTitle);
    for (auto* list : {&m_left, &m_right}) {
        // Old buttons leave the view before their list is cleared, so no stale button stays on
        // screen.
        for (auto& b : *list) b->removeFromSuperview();
        list->clear();
    }
    for (auto& i : item.leftItems) m_left.push_back(makeItemButton(i));
    for (auto& i : item.rightItems) m_right.push_back(makeItemButton(i));
    for (auto* list : {&m_left, &m_right})
        for (auto& b : *list) addSubview(b);
    // Transparent bars and bars with a background image get a clear background.
    setBackgroundColor(shown.transparent || shown.backgroundImage ? Color::clear() : Color::white(0.97, 0.94));
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    // A bar taller than 44 keeps its items along its bottom edge.
    double top = b.height() - kBarHeight;
    m_back->setFrame({kItemMargin, top, 80, kBarHeight});
    double left = m_back->isHidden() ? kItemMargin : m_back->frame().maxX();
    for (auto& button : m_left) {
        button->setFrame({left, top, button->frame().width(), kBarHeight});
        left = button->frame().maxX();
    }
    double right = b.width() - kItemMargin;
    // Right buttons are placed from the right edge inward, so the first item is the rightmost.
    for (auto& button : m_right) {
        double w = button->frame().width();
        button->setFrame({right - w, top, w, kBarHeight});
        right -= w;
    }
    // The title stays centred on the bar, clear of the items on both sides. One too long for that
    // moves off the centre into the room between the items, as near the centre as it fits; only
    // beyond that room is it cut.
    double side = std::max({70.0, left + 4, b.width() - right + 4});
    const double centredWidth = std::max(0.0, b.width() - 2 * side);
    const double needed = std::ceil(measureText(m_title->text(), m_title->font()).width);
    if (needed <= centredWidth) {
        m_title->setFrame({side, top, centredWidth, kBarHeight});
        return;
    }
    // The room between the items; `to` never falls below `from`, so the width below is never
    // negative.
    const double from = left + 4, to = std::max(from, right - 4);
    const double width = std::min(needed, to - from);
    // With needed 250, from 92 and to 334, the width is 242 and the centred x of 74 clamps to 92.
    // Since width never exceeds to - from, the clamp's bounds stay in order.
    m_title->setFrame({std::clamp(b.midX() - width / 2, from, to - width), top, width, kBarHeight});
}

}  // namespace kit
