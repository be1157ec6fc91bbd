/*
 * Builds one custom button per view controller of the owning TabBarController, places them in
 * equal-width columns, and draws the bar's background and top hairline. reload rebuilds the
 * buttons from the owner's current controllers, and each button's action calls back into the owner
 * with its index. layoutSubviews chooses one title font shared by all buttons and gives the
 * selected one the tint colour.
 */
#include "kit/ui/widgets/TabBar.h"

#include <algorithm>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/controllers/TabBarController.h"

namespace kit {

TabBarAppearance& TabBarAppearance::shared() {
    // The shared appearance is created on first use and kept for the rest of the program, so it
    // outlives every bar.
    static auto* a = new TabBarAppearance();
    return *a;
}

TabBar::TabBar(TabBarController* owner) : View(Rect{0, 0, 390, 83}), m_owner(owner) {
    // Appearance values are copied when the bar is built, so later changes to the shared
    // appearance leave existing bars unchanged.
    auto& a = TabBarAppearance::shared();
    backgroundImage = a.backgroundImage;
    shadowImage = a.shadowImage;
    setClipsToBounds(a.clipsToBounds);
    unselectedItemTintColor = a.unselectedItemTintColor;
    barTintColor = a.barTintColor;
    if (a.tintColor) setTintColor(*a.tintColor);
    // With a background image the view's own background is clear, so the image drawn in drawRect
    // is what shows.
    setBackgroundColor(backgroundImage ? Color::clear() : Color::white(0.97, 0.94));
}

void TabBar::reload() {
    // The old buttons are taken out of the view tree before a fresh set is built.
    for (auto& b : m_items) b->removeFromSuperview();
    m_items.clear();
    const auto& tabs = m_owner->viewControllers();
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto b = View::create<Button>(Rect{}, Button::Type::Custom);
        b->name = "tab" + std::to_string(i);
        auto& item = tabs[i]->tabBarItem();
        // An item without its own title uses its view controller's title.
        b->setTitle(item.title.empty() ? tabs[i]->title() : item.title);
        b->setTitleFont(Font::system(kTitleFontSize, FontWeight::Medium));
        b->setImage(item.image);
        if (item.selectedImage) b->setImage(item.selectedImage, ControlState::Selected);
        b->imageName = item.imageName;
        // The action captures the owner pointer and the index, not the bar. It checks the index
        // against the owner's current controllers, because the list may have shrunk since reload,
        // and lets the owner's shouldSelect refuse the switch.
        TabBarController* owner = m_owner;
        int index = static_cast<int>(i);
        b->addAction(ControlEvent::TouchUpInside, [owner, index](View*) {
            auto& vcs = owner->viewControllers();
            if (index >= static_cast<int>(vcs.size())) return;
            if (owner->shouldSelect && !owner->shouldSelect(vcs[index].get())) return;
            owner->setSelectedIndex(index);
        });
        addSubview(b);
        m_items.push_back(b);
    }
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(static_cast<int>(i) == m_owner->selectedIndex());
    setNeedsLayout();
    setNeedsDisplay();
}

// The largest size, down to a floor, at which every title fits its item; only beyond that is a
// title cut, as the platform's tab bar does.
Font TabBar::titleFontFitting(const std::vector<std::string>& titles, double width) {
    // Sizes step down in half points from 10, and the first size at which every title fits is
    // used: if the longest title fits only at 8.5, every title gets 8.5. If nothing fits above 7,
    // 7 is returned and long titles are cut.
    for (double size = kTitleFontSize; size > kMinimumTitleFontSize; size -= 0.5) {
        Font f = Font::system(size, FontWeight::Medium);
        if (std::all_of(titles.begin(), titles.end(),
                        [&](const std::string& t) { return measureText(t, f).width <= width; }))
            return f;
    }
    return Font::system(kMinimumTitleFontSize, FontWeight::Medium);
}

void TabBar::layoutSubviews() {
    if (m_items.empty()) return;
    double w = bounds().width() / static_cast<double>(m_items.size());
    std::vector<std::string> titles;
    for (auto& item : m_items) titles.push_back(item->currentTitle());
    // A title must fit its column less a 2-point margin on each side; four buttons on a 390-wide
    // bar give 97.5-point columns and 93.5 points of room.
    const Font titleFont = titleFontFitting(titles, w - 2 * kTitleMargin);
    for (size_t i = 0; i < m_items.size(); ++i) {
        // Buttons take TabBarController::barHeight, not the bar's own height.
        m_items[i]->setFrame({w * static_cast<double>(i), 0, w, TabBarController::barHeight});
        m_items[i]->setTitleFont(titleFont);
        bool sel = static_cast<int>(i) == m_owner->selectedIndex();
        m_items[i]->setSelected(sel);
        // Unselected items use the unselected tint colour, or grey when none is set.
        Color tint = sel ? tintColor() : unselectedItemTintColor.value_or(Color::gray());
        m_items[i]->setTitleColor(tint);
        m_items[i]->setTintColor(tint);
    }
}

void TabBar::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    if (backgroundImage) {
        ctx.drawImage(*backgroundImage, b);
    } else {
        ctx.fillRect(b, barTintColor.value_or(Color::white(0.08, 0.94)));
    }
    // A 0.5-point hairline is drawn along the top only when no shadow image is set; the shadow
    // image itself is not drawn here.
    if (!shadowImage) ctx.fillRect({0, 0, b.width(), 0.5}, Color::white(0.3, 0.6));
}

}  // namespace kit
