/*
 * Implements a single-line editable text control. Keyboard input arrives through insertText,
 * deleteBackward and keyReturn; each first asks the optional delegate, then changes m_text and
 * sends control events. A tap on an enabled field that is not yet editing makes it first
 * responder, unless the delegate refuses. Gaining and losing first-responder status notify the
 * delegate first and then the control's actions. Drawing shows an optional rounded border, then
 * either the text (masked if secure) with a "|" caret while editing, or the placeholder.
 */
#include "kit/ui/widgets/TextField.h"

#include <string>
#include <utility>
#include <vector>

#include "kit/gfx/GraphicsContext.h"

namespace kit {

TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setText(std::string t) {
    m_text = std::move(t);
    setNeedsDisplay();
}

void TextField::insertText(const std::string& text) {
    // Text is only ever appended, so the delegate sees location equal to the current byte size and
    // a length of 0.
    if (delegate && !delegate->shouldChangeCharacters(*this, m_text.size(), 0, text)) return;
    m_text += text;
    setNeedsDisplay();
    sendActions(ControlEvent::EditingChanged);
}

void TextField::deleteBackward() {
    if (m_text.empty()) return;
    // One whole UTF-8 character.
    size_t cut = m_text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(m_text[cut]) & 0xC0) == 0x80) --cut;
    // The delegate is offered the whole character's byte range, from cut to the end.
    if (delegate && !delegate->shouldChangeCharacters(*this, cut, m_text.size() - cut, "")) return;
    m_text.erase(cut);
    setNeedsDisplay();
    sendActions(ControlEvent::EditingChanged);
}

void TextField::keyReturn() {
    // EditingDidEndOnExit goes out only when there is no delegate or the delegate agrees;
    // PrimaryActionTriggered is sent in either case.
    if (!delegate || delegate->textFieldShouldReturn(*this)) sendActions(ControlEvent::EditingDidEndOnExit);
    sendActions(ControlEvent::PrimaryActionTriggered);
}

void TextField::didBecomeFirstResponder() {
    if (delegate) delegate->textFieldDidBeginEditing(*this);
    sendActions(ControlEvent::EditingDidBegin);
    setNeedsDisplay();
}

void TextField::didResignFirstResponder() {
    if (delegate) delegate->textFieldDidEndEditing(*this);
    sendActions(ControlEvent::EditingDidEnd);
    setNeedsDisplay();
}

void TextField::touchesEnded(const std::vector<Touch>& t, const Event& e) {
    Control::touchesEnded(t, e);
    // The base class handles the touch first; taps on a disabled field or one already editing stop
    // here.
    if (!isEnabled() || isFirstResponder()) return;
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return;
    becomeFirstResponder();
}

void TextField::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    if (m_borderStyleRounded) {
        ctx.save();
        ctx.beginPath();
        ctx.addRoundedRect(b.insetBy(0.5, 0.5), 5);
        ctx.setFillColor(Color::whiteColor());
        ctx.setStrokeColor(isFirstResponder() ? Color::rgb(0, 0.48, 1) : Color::white(0.8));
        ctx.setLineWidth(1);
        ctx.fillAndStroke();
        ctx.restore();
    }
    std::string shown = m_text;
    // One '*' per byte, so a multi-byte character shows as several stars.
    if (m_secureTextEntry) shown = std::string(m_text.size(), '*');
    // The placeholder shows only when the text is empty, and it gets no caret.
    bool placeholderShown = shown.empty();
    TextStyle st;
    st.font = m_font;
    st.color = placeholderShown ? Color::white(0.6) : m_textColor;
    st.alignment = m_textAlignment;
    // Truncating the head keeps the end of the text, where typing happens, visible.
    st.lineBreak = LineBreak::TruncateHead;
    st.maxLines = 1;
    st.verticalAlignment = VerticalAlignment::Center;
    ctx.drawText(placeholderShown ? m_placeholder : shown + (isFirstResponder() ? "|" : ""), b.insetBy(7, 0), st);
}

const PropertyTable& TextField::propertyTable() {
    using T = PropertyTable;
    static const PropertyTable table =
        T::extending<TextField>(Control::propertyTable())
            .add("text", decode::string, &TextField::text, &TextField::setText)
            .setOnly("placeholder", decode::string, &TextField::setPlaceholder,
                     [](const TextField& f) { return f.placeholder().empty() ? Value() : Value(f.placeholder()); })
            .add("font", decode::font, &TextField::font, &TextField::setFont, T::NotDumped)
            .add("textColor", decode::color, &TextField::textColor, &TextField::setTextColor, T::NotDumped);
    return table;
}

}  // namespace kit
