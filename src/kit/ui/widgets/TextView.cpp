#include "kit/ui/widgets/TextView.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

using namespace widget_support;

namespace {

// Length in bytes of the last UTF-8 character of `s`.
size_t lastCharLength(const std::string& s) {
    if (s.empty()) return 0;
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return s.size() - i;
}

}  // namespace

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
}

void TextView::setText(std::string text) {
    m_text = std::move(text);
    m_selection = {m_text.size(), 0};
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setSelectedRange(TextRange r) {
    r.location = std::min(r.location, m_text.size());
    r.length = std::min(r.length, m_text.size() - r.location);
    if (r == m_selection) return;
    m_selection = r;
    if (delegate) delegate->textViewDidChangeSelection(*this);
}

void TextView::didBecomeFirstResponder() {
    if (m_editing) return;
    m_editing = true;
    if (delegate) delegate->textViewDidBeginEditing(*this);
    setNeedsDisplay();
}

void TextView::didResignFirstResponder() {
    if (!m_editing) return;
    m_editing = false;
    if (delegate) delegate->textViewDidEndEditing(*this);
    setNeedsDisplay();
}

void TextView::resign() {
    resignFirstResponder();
    didResignFirstResponder();
}

void TextView::touchesEnded(const std::vector<Touch>& t, const Event& e) {
    if (t.empty()) return;
    if (!editable) {
        ScrollView::touchesEnded(t, e);
        return;
    }
    if (isEditing()) return;
    if (delegate && !delegate->textViewShouldBeginEditing(*this)) return;
    if (becomeFirstResponder()) didBecomeFirstResponder();
}

void TextView::replace(size_t location, size_t length, const std::string& replacement) {
    if (!isEditing()) return;
    location = std::min(location, m_text.size());
    length = std::min(length, m_text.size() - location);
    if (delegate && !delegate->shouldChangeTextInRange(*this, location, length, replacement)) return;
    // The delegate may have changed the text itself (cleared it, say): the range is clamped to
    // what the text holds now.
    location = std::min(location, m_text.size());
    length = std::min(length, m_text.size() - location);
    m_text.replace(location, length, replacement);
    m_selection = {location + replacement.size(), 0};
    updateContentSize();
    setNeedsDisplay();
    if (delegate) {
        delegate->textViewDidChange(*this);
        delegate->textViewDidChangeSelection(*this);
    }
}

void TextView::insertText(const std::string& text) {
    replace(m_selection.location, m_selection.length, text);
}

void TextView::deleteBackward() {
    if (m_selection.length > 0) {
        replace(m_selection.location, m_selection.length, "");
        return;
    }
    size_t n = lastCharLength(m_text.substr(0, m_selection.location));
    if (n == 0) return;
    replace(m_selection.location - n, n, "");
}

void TextView::keyReturn() {
    insertText("\n");
}

void TextView::updateContentSize() {
    Rect b = bounds();
    double w = b.width() - textContainerInset.left - textContainerInset.right;
    Size s = w > 0 ? measureText(m_text.empty() ? " " : m_text, font, w) : Size{};
    setContentSize({b.width(), s.height + textContainerInset.top + textContainerInset.bottom});
    // Keep the end of the text in view while typing.
    if (isEditing()) setContentOffset(clampedOffset({0, maximumContentOffset().y}));
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    updateContentSize();
}

void TextView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    Rect area{b.minX() + textContainerInset.left, textContainerInset.top,
              b.width() - textContainerInset.left - textContainerInset.right,
              std::max(contentSize().height, b.maxY()) - textContainerInset.top};
    TextStyle style;
    style.font = font;
    style.color = textColor;
    style.alignment = textAlignment;
    Size drawn = ctx.drawText(m_text, area, style);
    if (isEditing()) {
        // The caret after the last character.
        double lh = font.lineHeight();
        double y = area.minY() + std::max(0.0, drawn.height - lh);
        std::string lastLine = m_text.substr(m_text.rfind('\n') == std::string::npos ? 0 : m_text.rfind('\n') + 1);
        double x = area.minX() + measureText(lastLine, font).width;
        if (!m_text.empty() && m_text.back() == '\n') {
            x = area.minX();
            y = area.minY() + drawn.height;
        }
        ctx.fillRect({x, y, 2, lh}, tintColor());
    }
}

bool TextView::setValueForKey(const std::string& key, const Value& value) {
    if (key == "text" && value.isString())
        setText(value.asString());
    else if (key == "editable" && value.toBool())
        editable = *value.toBool();
    else if (key == "selectable" && value.toBool())
        selectable = *value.toBool();
    else if (key == "textColor")
        return setColor(value, textColor);
    else if (key == "font") {
        auto f = fontOrSizeFromValue(value);
        if (!f) return false;
        font = *f;
    } else if (key == "fontSize" && value.toDouble())
        font = font.withSize(*value.toDouble());
    else if (key == "textAlignment" && value.isString()) {
        const auto& s = value.asString();
        if (s == "left" || s == "natural")
            textAlignment = TextAlignment::Left;
        else if (s == "center")
            textAlignment = TextAlignment::Center;
        else if (s == "right")
            textAlignment = TextAlignment::Right;
        else if (s == "justified")
            textAlignment = TextAlignment::Justified;
        else
            return false;
    } else
        return ScrollView::setValueForKey(key, value);
    setNeedsDisplay();
    return true;
}

void TextView::describe(Value::Dictionary& out) const {
    out["text"] = m_text;
    if (!editable) out["editable"] = false;
}

}  // namespace kit
