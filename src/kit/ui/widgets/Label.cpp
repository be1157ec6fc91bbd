#include "kit/ui/widgets/Label.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

using namespace widget_support;

Label::Label(const Rect& frame) : View(frame) {
    userInteractionEnabled = false;
}

void Label::setText(std::string text) {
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
    m_lines = std::max(0, n);
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
    return measureText(m_text, m_font, size.width > 0 ? size.width : 0, lineBreakMode, m_lines);
}

Size Label::intrinsicContentSize() const {
    return measureText(m_text, m_font, 0, lineBreakMode, m_lines);
}

void Label::drawRect(GraphicsContext& ctx, const Rect&) {
    if (m_text.empty()) return;
    TextStyle style;
    style.font = m_font;
    style.color = m_textColor;
    style.alignment = m_alignment;
    style.maxLines = m_lines;
    style.lineBreak = m_lines == 1 && lineBreakMode == LineBreak::WordWrap ? LineBreak::TruncateTail : lineBreakMode;
    style.verticalAlignment = VerticalAlignment::Center;
    if (adjustsFontSizeToFitWidth && m_lines == 1) {
        Size s = measureText(m_text, m_font, 0, LineBreak::Clip, 1);
        if (s.width > bounds().width() && s.width > 0) {
            double factor = std::max(minimumScaleFactor > 0 ? minimumScaleFactor : 0.1, bounds().width() / s.width);
            style.font = m_font.withSize(m_font.pointSize() * factor);
        }
    }
    ctx.drawText(m_text, bounds(), style);
}

bool Label::setValueForKey(const std::string& key, const Value& value) {
    if (key == "text") {
        if (!value.isString()) return false;
        setText(value.asString());
    } else if (key == "font") {
        auto f = fontFromValue(value);
        if (!f) return false;
        setFont(*f);
    } else if (key == "textColor") {
        auto c = colorFromValue(value);
        if (!c) return false;
        setTextColor(*c);
    } else if (key == "textAlignment") {
        auto a = alignmentFromValue(value);
        if (!a) return false;
        setTextAlignment(*a);
    } else if (key == "lines" || key == "numberOfLines") {
        auto n = value.toInteger();
        if (!n) return false;
        setNumberOfLines(static_cast<int>(*n));
    } else if (key == "adjustsFontSizeToFitWidth") {
        adjustsFontSizeToFitWidth = value.toBool().value_or(false);
    } else if (key == "minimumScaleFactor") {
        minimumScaleFactor = value.toDouble().value_or(0);
    } else {
        return View::setValueForKey(key, value);
    }
    return true;
}

void Label::describe(Value::Dictionary& out) const {
    out["text"] = m_text;
}

}  // namespace kit
