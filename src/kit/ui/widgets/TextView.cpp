/*
 * Keeps the full UTF-8 text but lays out and draws a copy capped at kMaxLaidOutBytes. All edits
 * (insertText, deleteBackward, keyReturn) go through replace, which asks the delegate, edits,
 * rebuilds the shortened copy and the content size, then notifies. Editing means m_editing plus
 * first-responder status; the did-become and did-resign handlers act only when the flag changes,
 * so the window and this class may both call them.
 */
#include "kit/ui/widgets/TextView.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/gfx/GraphicsContext.h"

namespace kit {

namespace {

// Length in bytes of the last UTF-8 character of `s`.
size_t lastCharLength(const std::string& s) {
    // Walks back over continuation bytes (10xxxxxx) to the last lead byte: for "aé" (61 C3 A9) i
    // stops at 1 and the result is 2. Empty input gives 0.
    if (s.empty()) return 0;
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return s.size() - i;
}

}  // namespace

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
}

// Must run after every change to m_text and before updateContentSize, which measures
// laidOutText(). Take 70000 ASCII bytes with a space at 65400: cut moves from 65536 back to the
// space, 136 bytes away, and the note says 4600 more characters.
void TextView::updateLaidOutText() {
    if (m_text.size() <= kMaxLaidOutBytes) {
        m_laidOut.clear();
        return;
    }
    size_t cut = kMaxLaidOutBytes;
    while (cut > 0 && (static_cast<unsigned char>(m_text[cut]) & 0xC0) == 0x80) --cut;  // a whole character
    const size_t blank = m_text.find_last_of(" \n", cut);
    // A blank 256 or more bytes back is ignored, so a long unbroken run still keeps most of the
    // cut text.
    if (blank != std::string::npos && cut - blank < 256) cut = blank;
    size_t more = 0;
    // Counts characters, not bytes: each byte that is not a continuation byte.
    for (size_t i = cut; i < m_text.size(); ++i) more += (static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80;
    m_laidOut = m_text.substr(0, cut) + "\n\n[… " + std::to_string(more) + " more characters not shown]";
}

void TextView::setText(std::string text) {
    m_text = std::move(text);
    updateLaidOutText();
    // The selection becomes a caret at the end of the new text.
    m_selection = {m_text.size(), 0};
    updateContentSize();
    setNeedsDisplay();
}

// Clamps to the text: {12, 5} on 10 bytes becomes {10, 0}. The delegate hears only a real change.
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

// The window may also call didResignFirstResponder; its m_editing guard keeps the delegate from
// hearing the end twice.
void TextView::resign() {
    resignFirstResponder();
    didResignFirstResponder();
}

void TextView::touchesEnded(const std::vector<Touch>& t, const Event& e) {
    if (t.empty()) return;
    if (!m_editable) {
        ScrollView::touchesEnded(t, e);
        return;
    }
    if (isEditing()) return;
    if (delegate && !delegate->textViewShouldBeginEditing(*this)) return;
    // Editing starts only if taking the focus succeeds, which canBecomeFirstResponder allows only
    // for editable views.
    if (becomeFirstResponder()) didBecomeFirstResponder();
}

// Ignored unless editing. Afterwards the selection is a caret just past the inserted bytes, and
// the delegate hears textViewDidChange, then textViewDidChangeSelection.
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
    updateLaidOutText();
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
    // Removes the whole character before the caret: with the caret at 3 after "aé", n is 2 and
    // bytes 1 and 2 go. At the start of the text nothing happens.
    size_t n = lastCharLength(m_text.substr(0, m_selection.location));
    if (n == 0) return;
    replace(m_selection.location - n, n, "");
}

void TextView::keyReturn() {
    insertText("\n");
}

void TextView::updateContentSize() {
    Rect b = bounds();
    double w = b.width() - m_textContainerInset.left - m_textContainerInset.right;
    // Empty text is measured as one space, so the view keeps one line's height. A width of zero or
    // less gives zero height.
    Size s = w > 0 ? measureText(m_text.empty() ? " " : laidOutText(), m_font, w) : Size{};
    setContentSize({b.width(), s.height + m_textContainerInset.top + m_textContainerInset.bottom});
    // Keep the end of the text in view while typing.
    if (isEditing()) setContentOffset(clampedOffset({0, maximumContentOffset().y}));
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    updateContentSize();
}

void TextView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    // The text area starts below the top inset and reaches down to the content height or the
    // view's bottom, whichever is larger.
    Rect area{b.minX() + m_textContainerInset.left, m_textContainerInset.top,
              b.width() - m_textContainerInset.left - m_textContainerInset.right,
              std::max(contentSize().height, b.maxY()) - m_textContainerInset.top};
    TextStyle style;
    style.font = m_font;
    style.color = m_textColor;
    style.alignment = m_textAlignment;
    const std::string& shown = laidOutText();
    Size drawn = ctx.drawText(shown, area, style);
    if (isEditing()) {
        // The caret after the last character.
        double lh = m_font.lineHeight();
        // The caret sits on the last drawn line, clamped to the top when less than a line is
        // drawn. After a trailing line feed it moves to the start of the line below.
        double y = area.minY() + std::max(0.0, drawn.height - lh);
        std::string lastLine = shown.substr(shown.rfind('\n') == std::string::npos ? 0 : shown.rfind('\n') + 1);
        double x = area.minX() + measureText(lastLine, m_font).width;
        if (!shown.empty() && shown.back() == '\n') {
            x = area.minX();
            y = area.minY() + drawn.height;
        }
        ctx.fillRect({x, y, 2, lh}, tintColor());
    }
}

const PropertyTable& TextView::propertyTable() {
    using T = PropertyTable;
    // Built once. "editable" is dumped only when false, the non-default value. "fontSize" keeps
    // the current font and changes only its size.
    static const PropertyTable table =
        T::extending<TextView>(ScrollView::propertyTable())
            .add("text", decode::string, &TextView::text, &TextView::setText)
            .setOnly("editable", decode::boolean, &TextView::setEditable,
                     [](const TextView& v) { return v.isEditable() ? Value() : Value(false); })
            .add("selectable", decode::boolean, &TextView::isSelectable, &TextView::setSelectable, T::NotDumped)
            .add("textColor", decode::color, &TextView::textColor, &TextView::setTextColor, T::NotDumped)
            .add("font", decode::font, &TextView::font, &TextView::setFont, T::NotDumped)
            .setOnly("fontSize", decode::number, [](TextView& v, double size) { v.setFont(v.font().withSize(size)); })
            .add("textAlignment", decode::textAlignment, &TextView::textAlignment, &TextView::setTextAlignment,
                 T::NotDumped);
    return table;
}

}  // namespace kit
