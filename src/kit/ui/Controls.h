/*
 * Declares the control classes built on View: a Control base that tracks one touch, keeps enabled,
 * selected and highlighted state and dispatches registered actions by event bit, and Label,
 * ImageView, Button and TextField subclasses that draw themselves. Button looks up titles, colors
 * and images in maps keyed by the ControlState bit mask, falling back to Selected and then Normal.
 * TextField reports edits to an optional TextFieldDelegate, which can refuse them, and sends
 * editing events as actions. Plain public fields such as fonts and flags are read at draw time
 * without requesting a redraw.
 */
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/gfx/Font.h"
#include "kit/gfx/Image.h"
#include "kit/ui/View.h"

namespace kit {

// Control events, as a bit mask.
enum class ControlEvent : unsigned {
    TouchDown = 1 << 0,
    TouchDragEnter = 1 << 4,
    TouchDragExit = 1 << 5,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    PrimaryActionTriggered = 1 << 13,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
};
// States combine as bits; Normal is 0, the map key Button falls back to last.
enum class ControlState : unsigned { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

// A view that sends actions to targets on events.
class Control : public View {
public:
    using Action = std::function<void(View* sender)>;
    using View::View;
    std::string className() const override { return "Control"; }

    void addAction(ControlEvent event, Action action);
    // Removes every action for every event.
    void removeAllActions() { m_actions.clear(); }
    // Calls each action whose mask shares a bit with the event, in registration order, passing
    // this control as sender.
    void sendActions(ControlEvent event);
    bool hasActions(ControlEvent event) const;

    bool isEnabled() const { return m_enabled; }
    // Virtual so subclasses can react; each base setter requests a redraw even when the value is
    // unchanged.
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    ControlState state() const;

    void touchesBegan(const std::vector<Touch>& touches, const Event& e) override;
    void touchesMoved(const std::vector<Touch>& touches, const Event& e) override;
    void touchesEnded(const std::vector<Touch>& touches, const Event& e) override;
    void touchesCancelled(const std::vector<Touch>& touches, const Event& e) override;
    View* hitTest(Point p) override;
    bool setValueForKey(const std::string& key, const Value& value) override;

protected:
    // Tracking a touch inside the control; subclasses override for drags.
    virtual bool beginTracking(const Touch&) { return true; }
    // Returning false from begin or continue stops later continue and end calls for that touch.
    virtual bool continueTracking(const Touch&) { return true; }
    virtual void endTracking(const Touch&) {}

private:
    // Each entry pairs an event bit mask with its action; duplicates are kept and each one fires.
    std::vector<std::pair<unsigned, Action>> m_actions;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    // Whether the current touch is still being tracked, gating continueTracking and endTracking.
    bool m_tracking = false;
};

class Label : public View {
public:
    explicit Label(const Rect& frame = {});
    std::string className() const override { return "Label"; }
    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const Font& font() const { return m_font; }
    void setFont(const Font& f);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int n);
    // Read at measure and draw time; on a one-line label WordWrap draws as TruncateTail.
    LineBreak lineBreakMode = LineBreak::TruncateTail;
    // Only applies to one-line labels.
    bool adjustsFontSizeToFitWidth = false;
    // A value of 0 or less means a floor of 0.1.
    double minimumScaleFactor = 0;

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    std::string m_text;
    Font m_font = Font::system(17);
    Color m_textColor = Color::black();
    TextAlignment m_alignment = TextAlignment::Left;
    // Never negative, as setNumberOfLines clamps it; defaults to one line.
    int m_lines = 1;
};

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(Image::Ptr image);
    std::string className() const override { return "ImageView"; }
    const Image::Ptr& image() const { return m_image; }
    void setImage(Image::Ptr image);
    // The animation frames of an animated image play on the run loop's clock.
    bool isAnimating() const { return m_animating; }
    void startAnimating();
    void stopAnimating();
    // When non-empty, these frames play instead of the image's own.
    std::vector<Image::Ptr> animationImages;
    // A value of 0 or less gives 30 frames per second for animationImages.
    double animationDuration = 0;
    // Positive values hold the last frame after that many cycles; otherwise the animation loops.
    int animationRepeatCount = 0;
    // The frame shown now (an animated image's current frame). A frame list may hold null
    // entries (missing pictures): the last picture drawn stays on screen through them.
    Image::Ptr displayedImage() const;
    // The index of that frame in the frame list.
    size_t currentFrameIndex() const;
    std::string imageName;  // the resource name, for dumps

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    Size intrinsicContentSize() const override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    Image::Ptr m_image;
    // The last image drawRect painted, reused when the current frame is null or fails to load, and
    // cleared by setImage.
    mutable Image::Ptr m_lastDrawn;
    bool m_animating = false;
    // Run-loop time of the latest startAnimating call.
    double m_animationStart = 0;
};

class Button : public Control {
public:
    // System tints image-only content with tintColor and starts with a different normal title
    // color.
    enum class Type { Custom, System };
    explicit Button(const Rect& frame = {}, Type type = Type::Custom);
    std::string className() const override { return "Button"; }
    Type buttonType() const { return m_type; }

    void setTitle(const std::string& title, ControlState state = ControlState::Normal);
    std::optional<std::string> title(ControlState state) const;
    std::string currentTitle() const;
    void setTitleColor(const Color& c, ControlState state = ControlState::Normal);
    Color currentTitleColor() const;
    void setImage(Image::Ptr image, ControlState state = ControlState::Normal);
    Image::Ptr image(ControlState state) const;
    Image::Ptr currentImage() const;
    void setBackgroundImage(Image::Ptr image, ControlState state = ControlState::Normal);
    Image::Ptr currentBackgroundImage() const;
    // titleFont and contentEdgeInsets are read at draw time; changing them does not request a
    // redraw.
    Font titleFont = Font::system(17);
    EdgeInsets contentEdgeInsets;
    std::string imageName;  // resource name of the normal image, for dumps

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    // Lookup shared by the four state maps: exact state, then Selected if its bit is set, then
    // Normal.
    template <typename T>
    static const T* forState(const std::map<unsigned, T>& m, ControlState s);
    Type m_type;
    // Keys are ControlState masks, so combined states can have their own entries.
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, Color> m_titleColors;
    std::map<unsigned, Image::Ptr> m_images;
    std::map<unsigned, Image::Ptr> m_backgroundImages;
};

class TextField;

// What a text field tells its delegate.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // Every hook defaults to allowing the change, so a delegate overrides only what it needs.
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual void textFieldDidEndEditing(TextField&) {}
    // Return false to refuse a change (the range is in bytes of the UTF-8 text).
    virtual bool shouldChangeCharacters(TextField&, size_t location, size_t length, const std::string& replacement) {
        return true;
    }
    // Decides only whether EditingDidEndOnExit is sent on return.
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
    // Masks the drawn text only; describe still reports the real text.
    bool secureTextEntry = false;
    // When true, a white rounded rect with a border is drawn behind the text.
    bool borderStyleRounded = true;
    TextFieldDelegate* delegate = nullptr;  // not owned
    // Editing means being first responder.
    bool isEditing() const { return isFirstResponder(); }

    // Disabled fields cannot take keyboard focus.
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
    // UTF-8 bytes; setText replaces them without asking the delegate or sending actions.
    std::string m_text;
};

}  // namespace kit
