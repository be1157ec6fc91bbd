/*
 * Implements Label. Each setter stores its value and asks for a redraw. Sizes come from
 * measureText plus the text inset on each side. drawRect draws the text vertically centred inside
 * the inset bounds, truncates a single word-wrapped line at its tail, and can shrink the font so
 * one line fits the width.
 */
#include "kit/ui/widgets/Label.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kit/gfx/GraphicsContext.h"

namespace kit {

Label::Label(const Rect& frame) : View(frame) {
    // Labels take no touches unless this is turned back on.
    userInteractionEnabled = false;
}

void Label::setText(std::string text) {
    // Setting the same text again requests no redraw.
    if (text == m_text) return;
    m_text = std::move(text);
    setNeedsDisplay();
}
void Label::setFont(const Font& f) {
    m_font = f;
    setNeedsDisplay();
}
void Label::setTextColor(const Color& c) {
    m_textColor = c;
    setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
    m_alignment = a;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
    // Negative counts are stored as 0.
    m_lines = std::max(0, n);
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
    double inset = 2 * m_textInset;
    Size s =
        measureText(m_text, m_font, size.width > 0 ? std::max(1.0, size.width - inset) : 0, m_lineBreakMode, m_lines);
    return {s.width + inset, s.height + inset};
}

Size Label::intrinsicContentSize() const {
    // Measured with no width limit, then grown by the inset on both sides.
    Size s = measureText(m_text, m_font, 0, m_lineBreakMode, m_lines);
    return {s.width + 2 * m_textInset, s.height + 2 * m_textInset};
}

void Label::drawRect(GraphicsContext& ctx, const Rect&) {
    // Empty text draws nothing, whatever the background.
    if (m_text.empty()) return;
    TextStyle style;
    style.font = m_font;
    style.color = m_textColor;
    style.alignment = m_alignment;
    style.maxLines = m_lines;
    style.lineBreak =
        m_lines == 1 && m_lineBreakMode == LineBreak::WordWrap ? LineBreak::TruncateTail : m_lineBreakMode;
    style.verticalAlignment = VerticalAlignment::Center;
    Rect area = bounds().insetBy(m_textInset, m_textInset);
    if (m_adjustsFontSizeToFitWidth && m_lines == 1) {
        Size s = measureText(m_text, m_font, 0, LineBreak::Clip, 1);
        // Shrinks only when the text overflows; the positive-width check keeps the division below
        // from being by zero.
        if (s.width > area.width() && s.width > 0) {
            // The factor is the width ratio, floored at the minimum scale factor, or at 0.1 when
            // that is unset. Text 200 wide in 150 gives 0.75, so 17 points become 12.75; with a
            // minimum of 0.8 it stays 0.8 and the text still overflows.
            double factor = std::max(m_minimumScaleFactor > 0 ? m_minimumScaleFactor : 0.1, area.width() / s.width);
            style.font = m_font.withSize(m_font.pointSize() * factor);
        }
    }
    ctx.drawText(m_text, area, style);
}

const PropertyTable& Label::propertyTable() {
    using T = PropertyTable;
    static const PropertyTable table =
        T::extending<Label>(View::propertyTable())
            .add("text", decode::string, &Label::text, &Label::setText)
            .add("font", decode::font, &Label::font, &Label::setFont, T::NotDumped)
            .add("textColor", decode::color, &Label::textColor, &Label::setTextColor, T::NotDumped)
            .add("textAlignment", decode::textAlignment, &Label::textAlignment, &Label::setTextAlignment, T::NotDumped)
            .add("lines", decode::integer, &Label::numberOfLines, &Label::setNumberOfLines, T::NotDumped)
            .add("numberOfLines", decode::integer, &Label::numberOfLines, &Label::setNumberOfLines, T::NotDumped)
            .add("lineBreakMode", decode::lineBreak, &Label::lineBreakMode, &Label::setLineBreakMode, T::NotDumped)
            .add("adjustsFontSizeToFitWidth", decode::boolean, &Label::adjustsFontSizeToFitWidth,
                 &Label::setAdjustsFontSizeToFitWidth, T::NotDumped)
            .add("minimumScaleFactor", decode::number, &Label::minimumScaleFactor, &Label::setMinimumScaleFactor,
                 T::NotDumped)
            .add("textInset", decode::number, &Label::textInset, &Label::setTextInset, T::NotDumped);
    return table;
}

}  // namespace kit
