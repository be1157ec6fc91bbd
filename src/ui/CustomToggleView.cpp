/*
 * Keeps a toggle row's on/off state in m_on and mirrors it into the check symbol, which sits
 * beside a label on a white rounded plate. Taps reach setIsOn through touchesEnded, the same entry
 * the container uses. layoutSubviews places the two subviews and drawRect paints the plate, both
 * centred on the bounds.
 */
#include "ui/CustomToggleView.h"

#include "kit/core/Console.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(CustomToggleView);

CustomToggleView::CustomToggleView(const kit::Rect& frame, bool isOn, std::string text, ValueChanged changed)
    : kit::View(frame), onValueChanged(std::move(changed)), m_on(isOn), m_text(std::move(text)) {
    // An empty frame becomes 116 x 24 at the given origin: the content width plus kInset on each
    // side.
    if (frame.isEmpty()) kit::View::setFrame({frame.origin, {kWidth + 2 * kInset, kHeight}});
    m_label = kit::View::create<kit::Label>(kit::Rect{0, 0, kLabelWidth, kHeight});
    m_label->setText(m_text);
    m_label->setFont(kit::Font::system(12, kit::FontWeight::Bold));
    m_label->setTextAlignment(kit::TextAlignment::Right);
    m_label->userInteractionEnabled = false;
    m_symbol =
        kit::View::create<CheckboxSymbolView>(kit::Rect{0, 0, CheckboxStyle::kSymbolSide, CheckboxStyle::kSymbolSide});
    m_symbol->setOn(m_on);
    m_symbol->userInteractionEnabled = false;
    addSubview(m_label);
    addSubview(m_symbol);
    setNeedsLayout();
}

void CustomToggleView::setIsOn(bool on) {
    // Setting the current value again returns here, with no callback and no console line.
    if (on == m_on) return;
    m_on = on;
    m_symbol->setOn(on);
    if (onValueChanged) onValueChanged(on);
    kit::log("Toggle(\"" + m_text + "\")" + (on ? " is ON" : " is OFF"));
}

void CustomToggleView::layoutSubviews() {
    kit::Rect b = bounds();
    // The 100 x 24 content, centred, 8 points in from the sides.
    constexpr double spacing = 8;
    double contentWidth = kLabelWidth + spacing + CheckboxStyle::kSymbolSide;
    double x = b.midX() - contentWidth / 2;
    double y = b.midY() - kHeight / 2;
    m_label->setFrame({x, y, kLabelWidth, kHeight});
    m_symbol->setFrame({x + kLabelWidth + spacing, b.midY() - CheckboxStyle::kSymbolSide / 2,
                        CheckboxStyle::kSymbolSide, CheckboxStyle::kSymbolSide});
}

void CustomToggleView::drawRect(kit::GraphicsContext& ctx, const kit::Rect&) {
    kit::Rect b = bounds();
    kit::Rect content{b.midX() - kWidth / 2, b.midY() - kHeight / 2, kWidth, kHeight};
    // Radius 12 is half of the 24-point height, so the short ends are fully round. The dirty rect
    // is ignored and the whole plate is painted.
    ctx.fillPath(kit::Path::roundedRect(content, 12), kit::Color::whiteColor());
}

void CustomToggleView::touchesEnded(const std::vector<kit::Touch>& touches, const kit::Event&) {
    if (touches.empty()) return;
    // Only the first touch counts, and only when it lifts inside the bounds; a touch dragged out
    // before lifting does nothing.
    if (bounds().contains(touches[0].locationIn(this))) setIsOn(!m_on);
}
