/*
 * Builds, sizes and draws the toggle button. The constructor makes a centred label that ignores
 * touches, sizes the frame from that label and sets the starting colours through setSelected.
 * After that, setSelected recolours the label and asks for a redraw, and drawRect paints the
 * background for the state.
 */
#include "places/CustomButton.h"

#include <algorithm>

#include "kit/gfx/GraphicsContext.h"

CustomButton::CustomButton(bool isSelected, std::string text, std::function<void(bool)> changed)
    : onValueChanged(std::move(changed)), m_selected(isSelected), m_text(std::move(text)) {
    m_label = kit::View::create<kit::Label>();
    m_label->setText(m_text);
    m_label->setFont(kit::Font::system(16, kit::FontWeight::Bold));
    m_label->setTextAlignment(kit::TextAlignment::Center);
    m_label->userInteractionEnabled = false;
    addSubview(m_label);
    // For example, a label 60 by 20 gives a frame 76 by 36, because 20 + 8 is below the 36
    // minimum; the inset label then gets 60 by 28.
    kit::Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
    m_label->setFrame(bounds().insetBy(8, 4));
    // m_selected already equals isSelected here, so this only sets the label colour and never
    // fires onValueChanged.
    setSelected(isSelected);
    m_selected = isSelected;
}

kit::Size CustomButton::intrinsicContentSize() const {
    kit::Size t = m_label->intrinsicContentSize();
    return {t.width + 16, std::max(36.0, t.height + 8)};
}

void CustomButton::setSelected(bool selected) {
    // Setting the current value again recolours and redraws but does not call back.
    bool changed = selected != m_selected;
    m_selected = selected;
    m_label->setTextColor(selected ? kit::Color::whiteColor() : kit::Color::blue());
    setNeedsDisplay();
    if (changed && onValueChanged) onValueChanged(selected);
}

void CustomButton::drawRect(kit::GraphicsContext& ctx, const kit::Rect&) {
    ctx.beginPath();
    ctx.addRoundedRect(bounds(), m_selected ? 4 : 0);
    ctx.setFillColor(m_selected ? kit::Color::blue() : kit::Color::whiteColor());
    ctx.fill();
}
