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
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual void textFieldDidEndEditing(TextField&) {}
    // Return false to refuse a change (the range is in bytes of the UTF-8 text).
    virtual bool shouldChangeCharacters(TextField&, size_t location, size_t length, const std::string& replacement) {
        return true;
    }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// One line of editable text.
class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});
    std::string className() const override { return "TextField"; }
    const std::string& text() const { return m_text; }
    void setText(std::string t);
    std::string placeholder;
    Font font = Font::system(17);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Left;
    bool secureTextEntry = false;
    bool borderStyleRounded = true;
    TextFieldDelegate* delegate = nullptr;  // not owned
    bool isEditing() const { return isFirstResponder(); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void keyReturn() override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void touchesEnded(const std::vector<Touch>& touches, const Event& e) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    std::string m_text;
};

}  // namespace kit
