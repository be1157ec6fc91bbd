#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/RunLoop.h"
#include "kit/gfx/Font.h"
#include "kit/ui/Controls.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewController.h"

namespace kit {

class ClassRegistry;

// Adds the classes of this file and of ScrollView.h/TableView.h to the registry, by their class
// names: ScrollView, TableView, TableViewCell, ToggleSwitch, Slider, SegmentedControl,
// ActivityIndicatorView, ProgressView, TextView, ProgressHUD, PageControl.
void registerMoreControls(ClassRegistry& registry);

// The platform's on/off switch. A tap flips it; a horizontal drag of more than 10 points sets it
// to the side it points to. Value-changed is sent when the value changes by touch.
// Interface-file properties: "on", "onTintColor", "thumbTintColor".
class ToggleSwitch : public Control {
public:
    explicit ToggleSwitch(const Rect& frame = {});
    std::string className() const override { return "ToggleSwitch"; }
    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    Color onTintColor = Color::rgb255(52, 199, 89);
    Color thumbTintColor = Color::whiteColor();

    Size intrinsicContentSize() const override { return {51, 31}; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

protected:
    bool beginTracking(const Touch& t) override;
    bool continueTracking(const Touch& t) override;
    void endTracking(const Touch& t) override;

private:
    bool m_on = false;
    double m_startX = 0;
    double m_lastX = 0;
};

// A horizontal slider. The thumb follows a drag that starts on it (a touch on the bare track does
// nothing, as on the platform); a continuous slider sends value-changed on every move, otherwise
// once when the drag ends.
// Interface-file properties: "value", "minimumValue", "maximumValue", "continuous",
// "minimumTrackTintColor", "maximumTrackTintColor", "thumbTintColor".
class Slider : public Control {
public:
    explicit Slider(const Rect& frame = {});
    std::string className() const override { return "Slider"; }
    double value() const { return m_value; }
    void setValue(double v, bool animated = false);
    double minimumValue() const { return m_min; }
    double maximumValue() const { return m_max; }
    void setMinimumValue(double v);
    void setMaximumValue(double v);
    bool continuous = true;
    std::optional<Color> minimumTrackTintColor;  // none: the tint colour
    Color maximumTrackTintColor = Color::rgb(0.78, 0.78, 0.8);
    Color thumbTintColor = Color::whiteColor();
    static constexpr double kThumbSize = 28;
    // The thumb's rectangle for the current value.
    Rect thumbRect() const;

    Size intrinsicContentSize() const override { return {-1, 31}; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

protected:
    bool beginTracking(const Touch& t) override;
    bool continueTracking(const Touch& t) override;
    void endTracking(const Touch& t) override;

private:
    double valueForX(double x) const;
    double m_value = 0.5;
    double m_min = 0;
    double m_max = 1;
    double m_grabOffset = 0;
    bool m_changedWhileTracking = false;
};

// A row of segments; a tap selects the segment under it and sends value-changed when the
// selection changes. `noSegment` (-1) selects none.
// Interface-file properties: "segments" (list of titles), "selectedSegmentIndex",
// "selectedSegmentTintColor".
class SegmentedControl : public Control {
public:
    static constexpr int noSegment = -1;
    explicit SegmentedControl(const Rect& frame = {});
    explicit SegmentedControl(std::vector<std::string> items);
    std::string className() const override { return "SegmentedControl"; }
    int numberOfSegments() const { return static_cast<int>(m_titles.size()); }
    void insertSegment(const std::string& title, int index);
    void removeAllSegments();
    void setTitle(const std::string& title, int segment);
    std::string titleForSegment(int segment) const;
    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    Color selectedSegmentTintColor = Color::whiteColor();
    Font font = Font::system(13, FontWeight::Medium);
    // The rectangle of a segment in the control's coordinates.
    Rect segmentRect(int segment) const;

    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

protected:
    void endTracking(const Touch& t) override;

private:
    std::vector<std::string> m_titles;
    int m_selected = noSegment;
};

enum class ActivityIndicatorStyle { Medium, Large };

// A spinner: twelve spokes turning on the run loop's clock while animating.
// Interface-file properties: "style" ("medium"/"large"), "color", "hidesWhenStopped", "animating".
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(const Rect& frame = {});
    explicit ActivityIndicatorView(ActivityIndicatorStyle style);
    ~ActivityIndicatorView() override;
    std::string className() const override { return "ActivityIndicatorView"; }
    ActivityIndicatorStyle style = ActivityIndicatorStyle::Medium;
    Color color = Color::gray();
    bool hidesWhenStopped = true;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer != nullptr; }
    // The spoke drawn brightest (0...11); moves on every 1/12 s while animating.
    int step() const { return m_step; }

    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    std::shared_ptr<Timer> m_timer;
    int m_step = 0;
};

// A bar filled to `progress` (0...1).
// Interface-file properties: "progress", "progressTintColor", "trackTintColor".
class ProgressView : public View {
public:
    explicit ProgressView(const Rect& frame = {});
    std::string className() const override { return "ProgressView"; }
    double progress() const { return m_progress; }
    void setProgress(double p, bool animated = false);
    std::optional<Color> progressTintColor;  // none: the tint colour
    Color trackTintColor = Color::rgb(0.89, 0.89, 0.9);

    Size intrinsicContentSize() const override { return {-1, 4}; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    double m_progress = 0;
};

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
    Font font = Font::system(12);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Left;
    bool editable = true;
    bool selectable = true;
    EdgeInsets textContainerInset{8, 5, 8, 5};
    TextViewDelegate* delegate = nullptr;  // not owned
    TextRange selectedRange() const { return m_selection; }
    void setSelectedRange(TextRange r);
    bool isEditing() const { return m_editing && isFirstResponder(); }
    // Gives up the keyboard (the delegate hears textViewDidEndEditing).
    void resign();

    // Focus changes (also called by the window when the keyboard focus moves).
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

    bool canBecomeFirstResponder() const override { return editable; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void keyReturn() override;
    void touchesEnded(const std::vector<Touch>& touches, const Event& e) override;
    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    void replace(size_t location, size_t length, const std::string& replacement);
    void updateContentSize();
    std::string m_text;
    TextRange m_selection;
    bool m_editing = false;
};

// A blocking overlay with a spinner, a label and a details text, shown over a view.
// Interface-file properties: "label", "detailsLabel".
class ProgressHUD : public View {
public:
    explicit ProgressHUD(const Rect& frame = {});
    std::string className() const override { return "ProgressHUD"; }
    // Covers `view` (added as its top subview) and shows, fading in over kFadeDuration when animated.
    static std::shared_ptr<ProgressHUD> show(View* view, bool animated);
    void show(bool animated);
    // Fades out (when animated) and leaves its superview.
    void hide(bool animated);
    bool isShowing() const { return m_showing; }
    std::string labelText;
    std::string detailsLabelText;
    void setLabelText(std::string text) {
        labelText = std::move(text);
        setNeedsDisplay();
    }
    void setDetailsLabelText(std::string text) {
        detailsLabelText = std::move(text);
        setNeedsDisplay();
    }
    const std::shared_ptr<ActivityIndicatorView>& indicator() const { return m_indicator; }
    static constexpr double kFadeDuration = 0.3;

    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    Rect boxRect() const;
    std::shared_ptr<ActivityIndicatorView> m_indicator;
    bool m_showing = false;
    int m_generation = 0;
};

// The share sheet: keeps the items it was given; `complete` and `cancel` stand for the person's
// choice, dismiss the sheet and call the completion handler. Every sheet made is recorded.
class ActivityViewController : public ViewController {
public:
    using Completion = std::function<void(const std::optional<std::string>& activityType, bool completed)>;
    explicit ActivityViewController(std::vector<std::string> activityItems);
    std::string className() const override { return "ActivityViewController"; }
    const std::vector<std::string>& activityItems() const { return m_items; }
    Completion completionWithItemsHandler;
    // The popover anchor (a tablet shows the sheet next to it); not owned.
    View* sourceView = nullptr;
    void complete(const std::string& activityType);
    void cancel();
    bool isFinished() const { return m_finished; }

    // The items of every sheet made in this process, oldest first (for tours and tests).
    static std::vector<std::vector<std::string>>& history();

    void loadView() override;

private:
    void finish(const std::optional<std::string>& type, bool completed);
    std::vector<std::string> m_items;
    bool m_finished = false;
};

// Dots for pages; a tap on the left or right half goes one page back or on (value-changed).
// Interface-file properties: "numberOfPages", "currentPage", "pageIndicatorTintColor",
// "currentPageIndicatorTintColor", "hidesForSinglePage".
class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = {});
    std::string className() const override { return "PageControl"; }
    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int n);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    bool hidesForSinglePage = false;
    Color pageIndicatorTintColor = Color::white(1, 0.3);
    Color currentPageIndicatorTintColor = Color::whiteColor();

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

protected:
    void endTracking(const Touch& t) override;

private:
    int m_pages = 0;
    int m_current = 0;
};

}  // namespace kit
