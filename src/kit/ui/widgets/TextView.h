#pragma once
#include <string>
#include <vector>

#include "kit/gfx/Font.h"
#include "kit/ui/widgets/ScrollView.h"

namespace kit {

class TextView;

// What a text view tells its delegate.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
    // Return false to refuse a change (the range is in bytes of the UTF-8 text).
    virtual bool shouldChangeTextInRange(TextView&, size_t location, size_t length, const std::string& replacement) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

struct TextRange {
    size_t location = 0;
    size_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Multi-line text, editable or read-only. A tap on an editable text view starts editing (it takes
// the keyboard); typed text goes in at the end, the return key adds a line feed, backspace removes
// the last character. The content scrolls when the text is taller than the view.
// Interface-file properties: "text", "editable", "selectable", "textColor", "font"
// ({"name": ..., "size": ...} or a size), "fontSize", "textAlignment" ("left"/"center"/"right"),
// plus those of a scroll view.
class TextView : public ScrollView {
public:
    explicit TextView(const Rect& frame = {});
    std::string className() const override { return "TextView"; }
    const std::string& text() const { return m_text; }
    // Setting the text from code tells the delegate nothing (as on the platform).
    void setText(std::string text);
    // Text past this many bytes is kept (text() gives all of it) but neither laid out nor drawn:
    // a closing line says how much is left out. Breaking megabytes into lines takes Pango minutes
    // (its cost grows with the square of the length), all on the main thread.
    static constexpr size_t kMaxLaidOutBytes = 64 * 1024;
    // What is laid out and drawn: the text, or its first kMaxLaidOutBytes (cut between words
    // where one ends near there) followed by "[… N more characters not shown]".
    const std::string& laidOutText() const { return m_text.size() > kMaxLaidOutBytes ? m_laidOut : m_text; }
    Font font() const { return m_font; }
    void setFont(const Font& value) {
        m_font = value;
        updateContentSize();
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
    bool isEditable() const { return m_editable; }
    void setEditable(bool value) {
        m_editable = value;
        setNeedsDisplay();
    }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool value) {
        m_selectable = value;
        setNeedsDisplay();
    }
    EdgeInsets textContainerInset() const { return m_textContainerInset; }
    void setTextContainerInset(const EdgeInsets& value) {
        m_textContainerInset = value;
        updateContentSize();
        setNeedsDisplay();
    }
    TextViewDelegate* delegate = nullptr;  // not owned
    TextRange selectedRange() const { return m_selection; }
    void setSelectedRange(TextRange r);
    bool isEditing() const { return m_editing && isFirstResponder(); }
    // Gives up the keyboard (the delegate hears textViewDidEndEditing).
    void resign();

    // Focus changes (also called by the window when the keyboard focus moves).
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

    bool canBecomeFirstResponder() const override { return m_editable; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void keyReturn() override;
    void touchesEnded(const std::vector<Touch>& touches, const Event& e) override;
    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

private:
    Font m_font = Font::system(12);
    Color m_textColor = Color::black();
    TextAlignment m_textAlignment = TextAlignment::Left;
    bool m_editable = true;
    bool m_selectable = true;
    EdgeInsets m_textContainerInset{8, 5, 8, 5};
    void replace(size_t location, size_t length, const std::string& replacement);
    void updateContentSize();
    void updateLaidOutText();
    std::string m_text;
    std::string m_laidOut;  // the shortened text, while m_text is longer than kMaxLaidOutBytes
    TextRange m_selection;
    bool m_editing = false;
};

}  // namespace kit
