/*
 * Declares a single-line text field control and the delegate it consults. Every delegate hook has
 * a permissive or empty default, so a delegate overrides only the hooks it needs. Each property
 * setter stores its value and requests a redraw.
 */
#pragma once
#include <string>
#include <vector>

#include "kit/gfx/Font.h"
#include "kit/ui/widgets/Control.h"

namespace kit {

class TextField;

// What a text field tells its delegate.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // Asked when a tap would start editing; returning false keeps the field from becoming first
    // responder.
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual void textFieldDidEndEditing(TextField&) {}
    // Return false to refuse a change (the range is in bytes of the UTF-8 text).
    virtual bool shouldChangeCharacters(TextField&, size_t location, size_t length, const std::string& replacement) {
        return true;
    }
    // Returning false suppresses EditingDidEndOnExit, but PrimaryActionTriggered is still sent.
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// One line of editable text.
class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});
    std::string className() const override { return "TextField"; }
    const std::string& text() const { return m_text; }
    void setText(std::string t);
    std::string placeholder() const { return m_placeholder; }
    void setPlaceholder(const std::string& value) {
        m_placeholder = value;
        setNeedsDisplay();
    }
    Font font() const { return m_font; }
    void setFont(const Font& value) {
        m_font = value;
        setNeedsDisplay();
    }
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& value) {
        m_textColor = value;
        setNeedsDisplay();
    }
    TextAlignment textAlignment() const { return m_textAlignment; }
    void setTextAlignment(TextAlignment value) {
        m_textAlignment = value;
        setNeedsDisplay();
    }
    bool secureTextEntry() const { return m_secureTextEntry; }
    // Masking draws one '*' per byte of the stored text.
    void setSecureTextEntry(bool value) {
        m_secureTextEntry = value;
        setNeedsDisplay();
    }
    bool borderStyleRounded() const { return m_borderStyleRounded; }
    void setBorderStyleRounded(bool value) {
        m_borderStyleRounded = value;
        setNeedsDisplay();
    }
    // The field does not own its delegate, so the delegate must outlive the field or be reset to
    // null first.
    TextFieldDelegate* delegate = nullptr;  // not owned
    // Editing means exactly being first responder.
    bool isEditing() const { return isFirstResponder(); }

    // A disabled field can never become first responder, whether by a tap or by code.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void keyReturn() override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void touchesEnded(const std::vector<Touch>& touches, const Event& e) override;
    KIT_DECLARE_PROPERTIES()

private:
    std::string m_placeholder;
    Font m_font = Font::system(17);
    Color m_textColor = Color::black();
    TextAlignment m_textAlignment = TextAlignment::Left;
    bool m_secureTextEntry = false;
    bool m_borderStyleRounded = true;
    std::string m_text;
};

}  // namespace kit
