/*
 * A round badge showing a number in white 12-point text. Its frame is forced to the badge side,
 * centred on the requested frame. The property table lets count and color be set by name.
 */
#include "ui/CountView.h"

#include <fmt/format.h>

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(CountView);

CountView::CountView(const kit::Rect& frame, kit::Color color, int64_t count) : kit::View(frame) {
    m_label = kit::View::create<kit::Label>();
    m_label->setTextColor(kit::Color::whiteColor());
    m_label->setFont(kit::Font::system(12));
    m_label->setTextAlignment(kit::TextAlignment::Center);
    addSubview(m_label);
    setBackgroundColor(color);
    layer()->setCornerRadius(kSide / 2);
    setClipsToBounds(true);
    // The transform moves the drawn badge kOffset right and up without changing the frame that
    // layout reads.
    setTransform(kit::AffineTransform::translation(kOffset, -kOffset));
    setFrame(frame);
    setCount(count);
}

void CountView::setFrame(const kit::Rect& frame) {
    // Always the badge's size, centred where the container puts it.
    kit::Point c = frame.center();
    // A requested frame centred at (100, 50) becomes a kSide square with origin (100 - kSide/2, 50
    // - kSide/2), whatever size was asked for.
    kit::View::setFrame({c.x - kSide / 2, c.y - kSide / 2, kSide, kSide});
}

void CountView::setCount(int64_t count) {
    m_count = count;
    m_label->setText(fmt::format("{}", count));
}

void CountView::layoutSubviews() {
    m_label->setFrame(bounds());
}

const kit::PropertyTable& CountView::propertyTable() {
    using T = kit::PropertyTable;
    static const T table = T::extending<CountView>(kit::View::propertyTable())
                               .setOnly("count", kit::decode::integer, [](CountView& v, int n) { v.setCount(n); })
                               .add("color", kit::decode::color, &CountView::color, &CountView::setColor, T::NotDumped);
    return table;
}
