/*
 * Provides a set of controls and views and registers each with the class registry by name, for
 * construction from storyboards. Each has drawing, touch tracking through the Control begin,
 * continue and end hooks, setValueForKey() for keyed configuration, and describe() for reporting
 * state. Setters clamp their input and request a redraw. Changes driven by the user send
 * ValueChanged only when the value actually changes. The progress HUD and the share sheet build
 * their own subviews; weak pointers and a generation counter keep late callbacks from acting on
 * views that are gone or shown again.
 */
#include "kit/ui/MoreControls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/core/Dispatch.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/TableView.h"

namespace kit {

namespace {

template <typename T>
void addView(ClassRegistry& r, const std::string& name) {
    // Each factory builds a T with the given frame and returns it as a plain View pointer.
    r.addView(name, [](const Rect& f) { return std::static_pointer_cast<View>(View::create<T>(f)); });
}

std::optional<Font> fontValue(const Value& v) {
    // A plain number is taken as a system font size; a string is not, even if it converts to a
    // number.
    if (auto n = v.toDouble(); n && !v.isString()) return Font::system(*n);
    if (!v.isDictionary()) return std::nullopt;
    auto& d = v.asDictionary();
    // In the dictionary form, size defaults to 17, also when it isn't numeric. A name wins over a
    // weight. An unknown weight name rejects the whole value. With neither, a regular system font
    // is used.
    double size = 17;
    if (auto it = d.find("size"); it != d.end()) size = it->second.toDouble().value_or(17);
    if (auto it = d.find("name"); it != d.end() && it->second.isString())
        return Font::named(it->second.asString(), size);
    if (auto it = d.find("weight"); it != d.end() && it->second.isString()) {
        static const std::pair<const char*, FontWeight> names[] = {{"ultraLight", FontWeight::UltraLight},
                                                                   {"thin", FontWeight::Thin},
                                                                   {"light", FontWeight::Light},
                                                                   {"regular", FontWeight::Regular},
                                                                   {"medium", FontWeight::Medium},
                                                                   {"semibold", FontWeight::Semibold},
                                                                   {"bold", FontWeight::Bold},
                                                                   {"heavy", FontWeight::Heavy},
                                                                   {"black", FontWeight::Black}};
        for (auto& [n, w] : names)
            if (it->second.asString() == n) return Font::system(size, w);
        return std::nullopt;
    }
    return Font::system(size);
}

// On a value that isn't a colour, out stays untouched and false is returned, so setValueForKey
// reports the key as not applied.
bool setColor(const Value& v, Color& out) {
    auto c = colorFromValue(v);
    if (!c) return false;
    out = *c;
    return true;
}

// Length in bytes of the last UTF-8 character of `s`.
size_t lastCharLength(const std::string& s) {
    if (s.empty()) return 0;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: "é", stored as two
    // bytes, gives 2, and ASCII text gives 1.
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return s.size() - i;
}

}  // namespace

void registerMoreControls(ClassRegistry& r) {
    addView<ScrollView>(r, "ScrollView");
    addView<TableView>(r, "TableView");
    addView<TableViewCell>(r, "TableViewCell");
    addView<ToggleSwitch>(r, "ToggleSwitch");
    addView<Slider>(r, "Slider");
    addView<SegmentedControl>(r, "SegmentedControl");
    addView<ActivityIndicatorView>(r, "ActivityIndicatorView");
    addView<ProgressView>(r, "ProgressView");
    addView<TextView>(r, "TextView");
    addView<ProgressHUD>(r, "ProgressHUD");
    addView<PageControl>(r, "PageControl");
}

// ---- ToggleSwitch ----

ToggleSwitch::ToggleSwitch(const Rect& frame) : Control(frame) {
    // An empty frame gets the standard 51×31 size at the given origin.
    if (frame.isEmpty()) setFrame({frame.origin, {51, 31}});
}

// The animated flag is ignored: the value changes at once, and no actions are sent, so only
// touches report ValueChanged.
void ToggleSwitch::setOn(bool on, bool) {
    m_on = on;
    setNeedsDisplay();
}

bool ToggleSwitch::beginTracking(const Touch& t) {
    m_startX = m_lastX = t.locationIn(this).x;
    // Tracking is always accepted; endTracking needs the start x to tell a drag from a tap.
    return true;
}

bool ToggleSwitch::continueTracking(const Touch& t) {
    m_lastX = t.locationIn(this).x;
    return true;
}

void ToggleSwitch::endTracking(const Touch& t) {
    double x = t.locationIn(this).x;
    double dx = x - m_startX;
    // A release up to 70 points outside the bounds still counts as a tap.
    bool inside = bounds().insetBy(-70, -70).contains(t.locationIn(this));
    bool newValue = m_on;
    // Horizontal movement over 10 points is a drag: rightward turns the switch on and leftward
    // off, wherever the touch ends. A shorter movement released beyond the 70-point margin leaves
    // the value unchanged.
    if (std::abs(dx) > 10)
        newValue = dx > 0;  // a drag sets the side it points to
    else if (inside)
        newValue = !m_on;  // a tap flips
    if (newValue != m_on) {
        setOn(newValue, true);
        sendActions(ControlEvent::ValueChanged);
    }
}

void ToggleSwitch::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double h = b.height();
    ctx.save();
    if (!isEnabled()) ctx.setAlpha(0.5);
    ctx.fillPath(Path::roundedRect(b, h / 2), m_on ? onTintColor : Color::rgb(0.91, 0.91, 0.92));
    double d = h - 4;
    // The thumb is a circle 4 points smaller than the height, inset 2 points, at the right end
    // when on: a height of 31 gives diameter 27 and x = maxX − 29.
    double x = m_on ? b.maxX() - 2 - d : b.minX() + 2;
    ctx.setShadow({0, 2}, 4, Color::rgb(0, 0, 0, 0.2));
    ctx.fillPath(Path::ellipse({x, b.minY() + 2, d, d}), thumbTintColor);
    ctx.restore();
}

bool ToggleSwitch::setValueForKey(const std::string& key, const Value& value) {
    if (key == "on") {
        auto b = value.toBool();
        if (!b) return false;
        setOn(*b);
        return true;
    }
    if (key == "onTintColor") return setColor(value, onTintColor);
    if (key == "thumbTintColor") return setColor(value, thumbTintColor);
    return Control::setValueForKey(key, value);
}

void ToggleSwitch::describe(Value::Dictionary& out) const {
    out["on"] = m_on;
}

// ---- Slider ----

Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setMinimumValue(double v) {
    m_min = v;
    // Raising the minimum above the maximum drags the maximum up with it (and the reverse in
    // setMaximumValue); the current value is then clamped into the new range.
    if (m_max < m_min) m_max = m_min;
    setValue(m_value);
}

void Slider::setMaximumValue(double v) {
    m_max = v;
    if (m_min > m_max) m_min = m_max;
    setValue(m_value);
}

void Slider::setValue(double v, bool) {
    // NaN and infinities are ignored, leaving the value as it was.
    if (!std::isfinite(v)) return;
    m_value = std::clamp(v, m_min, m_max);
    setNeedsDisplay();
}

Rect Slider::thumbRect() const {
    Rect b = bounds();
    double span = std::max(0.0, b.width() - kThumbSize);
    // The thumb slides over the width minus one thumb. A zero-width range (min equal to max) keeps
    // the thumb at the left.
    double f = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    return {b.minX() + span * f, b.midY() - kThumbSize / 2, kThumbSize, kThumbSize};
}

double Slider::valueForX(double thumbCenterX) const {
    Rect b = bounds();
    // The inverse of thumbRect(): a thumb centre x maps back to a value, clamped to the ends. A
    // track no wider than the thumb gives the minimum.
    double span = b.width() - kThumbSize;
    if (span <= 0) return m_min;
    double f = std::clamp((thumbCenterX - b.minX() - kThumbSize / 2) / span, 0.0, 1.0);
    return m_min + f * (m_max - m_min);
}

bool Slider::beginTracking(const Touch& t) {
    Point p = t.locationIn(this);
    Rect thumb = thumbRect();
    // Only touches within 10 points of the thumb start tracking; a touch on the bare track is
    // refused.
    if (!thumb.insetBy(-10, -10).contains(p)) return false;
    // The offset of the finger from the thumb centre is subtracted on each move, so the thumb
    // doesn't jump under the finger.
    m_grabOffset = p.x - thumb.midX();
    m_changedWhileTracking = false;
    return true;
}

bool Slider::continueTracking(const Touch& t) {
    double v = valueForX(t.locationIn(this).x - m_grabOffset);
    // A continuous slider sends ValueChanged on every move that changes the value; otherwise
    // endTracking sends it once if anything changed.
    if (v != m_value) {
        setValue(v);
        m_changedWhileTracking = true;
        if (continuous) sendActions(ControlEvent::ValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch& t) {
    // The release position is applied first, which may itself send the continuous event.
    continueTracking(t);
    if (!continuous && m_changedWhileTracking) sendActions(ControlEvent::ValueChanged);
}

void Slider::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    Rect thumb = thumbRect();
    double trackY = b.midY() - 2;
    ctx.save();
    if (!isEnabled()) ctx.setAlpha(0.5);
    Rect track{b.minX() + 2, trackY, b.width() - 4, 4};
    ctx.fillPath(Path::roundedRect(track, 2), maximumTrackTintColor);
    // The filled part runs from the track's left end to the thumb centre, in the minimum tint, or
    // the view's tint when none is set.
    ctx.fillPath(Path::roundedRect({track.minX(), trackY, thumb.midX() - track.minX(), 4}, 2),
                 minimumTrackTintColor.value_or(tintColor()));
    ctx.setShadow({0, 2}, 4, Color::rgb(0, 0, 0, 0.25));
    ctx.fillPath(Path::ellipse(thumb), thumbTintColor);
    ctx.restore();
}

bool Slider::setValueForKey(const std::string& key, const Value& value) {
    // A recognised key with a value of the wrong type is not rejected here; it falls through to
    // Control::setValueForKey.
    auto num = value.toDouble();
    if (key == "value" && num)
        setValue(*num);
    else if (key == "minimumValue" && num)
        setMinimumValue(*num);
    else if (key == "maximumValue" && num)
        setMaximumValue(*num);
    else if (key == "continuous" && value.toBool())
        continuous = *value.toBool();
    else if (key == "minimumTrackTintColor") {
        auto c = colorFromValue(value);
        if (!c) return false;
        minimumTrackTintColor = *c;
    } else if (key == "maximumTrackTintColor")
        return setColor(value, maximumTrackTintColor);
    else if (key == "thumbTintColor")
        return setColor(value, thumbTintColor);
    else
        return Control::setValueForKey(key, value);
    return true;
}

void Slider::describe(Value::Dictionary& out) const {
    out["value"] = m_value;
}

// ---- SegmentedControl ----

SegmentedControl::SegmentedControl(const Rect& frame) : Control(frame) {
    setBackgroundColor(Color::rgb(0.46, 0.46, 0.5, 0.12));
    layer()->cornerRadius = 8;
}

SegmentedControl::SegmentedControl(std::vector<std::string> items) : SegmentedControl(Rect{}) {
    // The frame is sized from the titles only after they are stored, with its origin at zero.
    m_titles = std::move(items);
    Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
}

void SegmentedControl::insertSegment(const std::string& title, int index) {
    // The index is clamped to 0..count, so an out-of-range insert goes at one end.
    index = std::clamp(index, 0, numberOfSegments());
    m_titles.insert(m_titles.begin() + index, title);
    // A selection at or after the insert point shifts right, so the same title stays selected.
    if (m_selected >= index) ++m_selected;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    m_titles.clear();
    m_selected = noSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitle(const std::string& title, int segment) {
    if (segment < 0 || segment >= numberOfSegments()) return;
    m_titles[segment] = title;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int segment) const {
    if (segment < 0 || segment >= numberOfSegments()) return {};
    return m_titles[segment];
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An out-of-range index clears the selection rather than clamping it.
    m_selected = (index >= 0 && index < numberOfSegments()) ? index : noSegment;
    setNeedsDisplay();
}

Rect SegmentedControl::segmentRect(int segment) const {
    Rect b = bounds();
    // The segments share the width equally. With none, the divisor is 1, so a rectangle is still
    // returned.
    int n = std::max(1, numberOfSegments());
    double w = b.width() / n;
    return {b.minX() + w * segment, b.minY(), w, b.height()};
}

Size SegmentedControl::intrinsicContentSize() const {
    double widest = 0;
    for (auto& t : m_titles) widest = std::max(widest, measureText(t, font).width);
    // Each segment is as wide as the widest title plus 24 points of padding, with the height fixed
    // at 32: widest 40 with 3 segments gives 192×32.
    return {(widest + 24) * std::max(1, numberOfSegments()), 32};
}

void SegmentedControl::endTracking(const Touch& t) {
    Point p = t.locationIn(this);
    // Only a release inside the bounds can select. Releasing on the selected segment sends
    // nothing.
    if (!bounds().contains(p) || numberOfSegments() == 0) return;
    // The index is the release x divided by the segment width: bounds 300 wide, 3 segments, x 250
    // gives 2. The clamp covers a release on the right edge.
    int seg = std::clamp(static_cast<int>((p.x - bounds().minX()) / segmentRect(0).width()), 0, numberOfSegments() - 1);
    if (seg == m_selected) return;
    setSelectedSegmentIndex(seg);
    sendActions(ControlEvent::ValueChanged);
}

void SegmentedControl::drawRect(GraphicsContext& ctx, const Rect&) {
    ctx.save();
    if (!isEnabled()) ctx.setAlpha(0.5);
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect r = segmentRect(i);
        // The selected segment gets a shadowed rounded fill inset 2 points, and its title is drawn
        // in semibold.
        if (i == m_selected) {
            ctx.save();
            ctx.setShadow({0, 1}, 3, Color::rgb(0, 0, 0, 0.12));
            ctx.fillPath(Path::roundedRect(r.insetBy(2, 2), 7), selectedSegmentTintColor);
            ctx.restore();
        }
        TextStyle style;
        style.font = i == m_selected ? font.withWeight(FontWeight::Semibold) : font;
        style.alignment = TextAlignment::Center;
        style.lineBreak = LineBreak::TruncateTail;
        style.maxLines = 1;
        style.verticalAlignment = VerticalAlignment::Center;
        // Titles are centred on one line and cut off at the end, 4 points in from each side of the
        // segment.
        ctx.drawText(m_titles[i], r.insetBy(4, 0), style);
    }
    ctx.restore();
}

bool SegmentedControl::setValueForKey(const std::string& key, const Value& value) {
    if (key == "segments") {
        // A single non-string entry rejects the whole array, and the titles are left unchanged.
        if (!value.isArray()) return false;
        std::vector<std::string> titles;
        for (auto& v : value.asArray()) {
            if (!v.isString()) return false;
            titles.push_back(v.asString());
        }
        m_titles = std::move(titles);
        // The selection is dropped only when it falls past the new end; otherwise the same index
        // stays selected under its new title.
        if (m_selected >= numberOfSegments()) m_selected = noSegment;
        setNeedsDisplay();
        return true;
    }
    if (key == "selectedSegmentIndex") {
        auto i = value.toInteger();
        if (!i) return false;
        setSelectedSegmentIndex(static_cast<int>(*i));
        return true;
    }
    if (key == "selectedSegmentTintColor") return setColor(value, selectedSegmentTintColor);
    return Control::setValueForKey(key, value);
}

void SegmentedControl::describe(Value::Dictionary& out) const {
    Value::Array titles;
    for (auto& t : m_titles) titles.push_back(t);
    out["segments"] = titles;
    out["selectedSegmentIndex"] = m_selected;
}

// ---- ActivityIndicatorView ----

ActivityIndicatorView::ActivityIndicatorView(const Rect& frame) : View(frame) {
    // Starts hidden when hidesWhenStopped is set, since a new indicator is not animating.
    setHidden(hidesWhenStopped);
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle s) : ActivityIndicatorView(Rect{}) {
    style = s;
    Size size = intrinsicContentSize();
    // The frame takes the chosen style's intrinsic size.
    setFrame({0, 0, size.width, size.height});
}

ActivityIndicatorView::~ActivityIndicatorView() {
    // The timer's callback holds only a weak pointer; invalidating here stops the timer at once
    // rather than at its next tick.
    if (m_timer) m_timer->invalidate();
}

void ActivityIndicatorView::startAnimating() {
    setHidden(false);
    // If it is already animating, the view is just shown; no second timer is started.
    if (m_timer) return;
    std::weak_ptr<View> weak = weak_from_this();
    // Twelve ticks a second, one spoke per tick, so a full turn takes one second.
    m_timer = Timer::scheduled(1.0 / 12, true, [weak](Timer& t) {
        auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
        // Once the view is gone, the timer invalidates itself.
        if (!self) {
            t.invalidate();
            return;
        }
        self->m_step = (self->m_step + 1) % 12;
        self->setNeedsDisplay();
    });
}

void ActivityIndicatorView::stopAnimating() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    // With hidesWhenStopped off, the view stays visible, frozen on its current step.
    if (hidesWhenStopped) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    return style == ActivityIndicatorStyle::Large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    if (r <= 0) return;
    Point c = b.center();
    ctx.save();
    ctx.setLineCap(LineCap::Round);
    ctx.setLineWidth(std::max(1.5, r * 0.2));
    for (int i = 0; i < 12; ++i) {
        // Spoke 0 sits at −π/2, and each further spoke is 30 degrees on.
        double angle = (i / 12.0) * 2 * std::numbers::pi - std::numbers::pi / 2;
        // Alpha falls by 1/14 per step of age, so the oldest spoke (age 11) keeps 3/14 of the
        // colour's alpha.
        int age = (m_step - i + 12) % 12;  // 0: the brightest spoke
        ctx.setStrokeColor(color.withAlpha(color.a * (1.0 - age / 14.0)));
        ctx.beginPath();
        // Each spoke runs from half the radius out to 0.92 of it.
        ctx.moveTo({c.x + std::cos(angle) * r * 0.5, c.y + std::sin(angle) * r * 0.5});
        ctx.lineTo({c.x + std::cos(angle) * r * 0.92, c.y + std::sin(angle) * r * 0.92});
        ctx.stroke();
    }
    ctx.restore();
}

bool ActivityIndicatorView::setValueForKey(const std::string& key, const Value& value) {
    // Only "large" and "medium" are accepted. A style change neither resizes nor redraws the view
    // here.
    if (key == "style" && value.isString()) {
        if (value.asString() == "large")
            style = ActivityIndicatorStyle::Large;
        else if (value.asString() == "medium")
            style = ActivityIndicatorStyle::Medium;
        else
            return false;
        return true;
    }
    if (key == "color") return setColor(value, color);
    if (key == "hidesWhenStopped" && value.toBool()) {
        hidesWhenStopped = *value.toBool();
        // The view's visibility follows the new flag only while it is stopped.
        if (!isAnimating()) setHidden(hidesWhenStopped);
        return true;
    }
    if (key == "animating" && value.toBool()) {
        if (*value.toBool())
            startAnimating();
        else
            stopAnimating();
        return true;
    }
    return View::setValueForKey(key, value);
}

void ActivityIndicatorView::describe(Value::Dictionary& out) const {
    out["animating"] = isAnimating();
}

// ---- ProgressView ----

ProgressView::ProgressView(const Rect& frame) : View(frame) {}

void ProgressView::setProgress(double p, bool) {
    // Non-finite input is ignored; anything else is clamped to 0–1.
    if (!std::isfinite(p)) return;
    m_progress = std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double r = b.height() / 2;
    ctx.fillPath(Path::roundedRect(b, r), trackTintColor);
    // The bar's width is proportional: 200 points wide at 0.25 gives 50. At zero no bar is drawn.
    if (m_progress > 0)
        ctx.fillPath(Path::roundedRect({b.minX(), b.minY(), b.width() * m_progress, b.height()}, r),
                     progressTintColor.value_or(tintColor()));
}

bool ProgressView::setValueForKey(const std::string& key, const Value& value) {
    if (key == "progress") {
        auto n = value.toDouble();
        if (!n) return false;
        setProgress(*n);
        return true;
    }
    if (key == "progressTintColor") {
        auto c = colorFromValue(value);
        if (!c) return false;
        progressTintColor = *c;
        return true;
    }
    if (key == "trackTintColor") return setColor(value, trackTintColor);
    return View::setValueForKey(key, value);
}

void ProgressView::describe(Value::Dictionary& out) const {
    out["progress"] = m_progress;
}

// ---- TextView ----

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
}

void TextView::setText(std::string text) {
    m_text = std::move(text);
    // The caret moves to the end with nothing selected; no delegate calls are made.
    m_selection = {m_text.size(), 0};
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setSelectedRange(TextRange r) {
    // The location is clamped to the text length, and the length to what remains: text of 5 bytes
    // with {3,10} gives {3,2}. The delegate hears only of real changes.
    r.location = std::min(r.location, m_text.size());
    r.length = std::min(r.length, m_text.size() - r.location);
    if (r == m_selection) return;
    m_selection = r;
    if (delegate) delegate->textViewDidChangeSelection(*this);
}

void TextView::didBecomeFirstResponder() {
    // The m_editing flag makes the begin and end delegate calls happen once per editing session.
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

// The guard in didResignFirstResponder keeps the end notification single even when
// resignFirstResponder also leads there.
void TextView::resign() {
    resignFirstResponder();
    didResignFirstResponder();
}

void TextView::touchesEnded(const std::vector<Touch>& t, const Event& e) {
    if (t.empty()) return;
    // A text view that isn't editable handles touches as a plain scroll view.
    if (!editable) {
        ScrollView::touchesEnded(t, e);
        return;
    }
    if (isEditing()) return;
    if (delegate && !delegate->textViewShouldBeginEditing(*this)) return;
    // Editing begins when the touch is released, only after the delegate agrees and the view
    // becomes first responder.
    if (becomeFirstResponder()) didBecomeFirstResponder();
}

void TextView::replace(size_t location, size_t length, const std::string& replacement) {
    // Edits are ignored outside editing. The range is clamped before the delegate sees it.
    if (!isEditing()) return;
    location = std::min(location, m_text.size());
    length = std::min(length, m_text.size() - location);
    if (delegate && !delegate->shouldChangeTextInRange(*this, location, length, replacement)) return;
    // The delegate may have changed the text itself (cleared it, say): the range is clamped to
    // what the text holds now.
    location = std::min(location, m_text.size());
    length = std::min(length, m_text.size() - location);
    m_text.replace(location, length, replacement);
    // The caret is placed after the inserted text, counted in bytes.
    m_selection = {location + replacement.size(), 0};
    updateContentSize();
    setNeedsDisplay();
    // The delegate is told of the text change, then of the selection change, after every applied
    // edit.
    if (delegate) {
        delegate->textViewDidChange(*this);
        delegate->textViewDidChangeSelection(*this);
    }
}

void TextView::insertText(const std::string& text) {
    // Typing replaces the selection, or inserts at the caret when nothing is selected.
    replace(m_selection.location, m_selection.length, text);
}

void TextView::deleteBackward() {
    if (m_selection.length > 0) {
        replace(m_selection.location, m_selection.length, "");
        return;
    }
    // With no selection, the whole UTF-8 character before the caret is deleted, not just one byte.
    // At the start of the text nothing happens.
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
    // The height is measured at the width inside the insets. Empty text is measured as a space, so
    // it still gets one line; a width of zero or less gives no text height.
    Size s = w > 0 ? measureText(m_text.empty() ? " " : m_text, font, w) : Size{};
    setContentSize({b.width(), s.height + textContainerInset.top + textContainerInset.bottom});
    // Keep the end of the text in view while typing.
    if (isEditing()) setContentOffset(clampedOffset({0, maximumContentOffset().y}));
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The content size is recomputed after layout, since the bounds width may have changed.
    updateContentSize();
}

void TextView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    // The text area reaches at least the bottom of the visible bounds, or the content height if
    // that is larger.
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
        // The caret sits on the last drawn line: the text's top plus the drawn height minus one
        // line height.
        double y = area.minY() + std::max(0.0, drawn.height - lh);
        // The caret x comes from the width of the text after the last newline, or of the whole
        // text when there is none. The caret is always drawn at the end of the text, not at the
        // selection.
        std::string lastLine = m_text.substr(m_text.rfind('\n') == std::string::npos ? 0 : m_text.rfind('\n') + 1);
        double x = area.minX() + measureText(lastLine, font).width;
        // After a trailing newline, the caret starts a fresh line below the drawn text.
        if (!m_text.empty() && m_text.back() == '\n') {
            x = area.minX();
            y = area.minY() + drawn.height;
        }
        ctx.fillRect({x, y, 2, lh}, tintColor());
    }
}

bool TextView::setValueForKey(const std::string& key, const Value& value) {
    // Keys with a value of the wrong type fall through to ScrollView. Applied keys, except
    // textColor, end with a redraw. A font change does not update the content size here.
    if (key == "text" && value.isString())
        setText(value.asString());
    else if (key == "editable" && value.toBool())
        editable = *value.toBool();
    else if (key == "selectable" && value.toBool())
        selectable = *value.toBool();
    else if (key == "textColor")
        return setColor(value, textColor);
    else if (key == "font") {
        auto f = fontValue(value);
        if (!f) return false;
        font = *f;
    } else if (key == "fontSize" && value.toDouble())
        font = font.withSize(*value.toDouble());
    else if (key == "textAlignment" && value.isString()) {
        const auto& s = value.asString();
        // "natural" is treated as left-aligned.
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
    // editable is only reported when it is false.
    if (!editable) out["editable"] = false;
}

// ---- ProgressHUD ----

ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    // The HUD owns a large white indicator that stays visible when stopped; the HUD's own hidden
    // state decides what shows.
    m_indicator = View::create<ActivityIndicatorView>(ActivityIndicatorStyle::Large);
    m_indicator->color = Color::whiteColor();
    m_indicator->hidesWhenStopped = false;
    m_indicator->setHidden(false);
    addSubview(m_indicator);
    // The HUD stretches with its superview.
    autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    setHidden(true);
}

std::shared_ptr<ProgressHUD> ProgressHUD::show(View* view, bool animated) {
    if (!view) return nullptr;
    // It covers the whole view and is added on top.
    auto hud = View::create<ProgressHUD>(view->bounds());
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

void ProgressHUD::show(bool animated) {
    // Raising the generation makes the finish step of any pending hide() do nothing.
    ++m_generation;
    m_showing = true;
    if (superview()) {
        setFrame(superview()->bounds());
        superview()->bringSubviewToFront(this);
    }
    setHidden(false);
    m_indicator->startAnimating();
    if (animated) {
        // When animated, it fades in from alpha 0 to 1 over kFadeDuration.
        setAlpha(0);
        View::animate(kFadeDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
    setNeedsLayout();
}

void ProgressHUD::hide(bool animated) {
    if (!m_showing) return;
    m_showing = false;
    // The new generation is captured by finish. If show() runs before the fade ends, the counter
    // moves on, and the re-shown HUD is not removed.
    int generation = ++m_generation;
    // The weak pointer lets finish skip a HUD that was destroyed meanwhile.
    auto finish = [weak = std::weak_ptr<View>(weak_from_this()), generation](bool) {
        auto self = std::static_pointer_cast<ProgressHUD>(weak.lock());
        if (!self || self->m_generation != generation) return;  // shown again meanwhile
        self->m_indicator->stopAnimating();
        self->setHidden(true);
        self->removeFromSuperview();
    };
    if (animated) {
        View::animate(
            kFadeDuration, [this] { setAlpha(0); }, finish);
    } else {
        setAlpha(0);
        // Without animation, the HUD is removed at once.
        finish(true);
    }
}

Rect ProgressHUD::boxRect() const {
    Rect b = bounds();
    Font labelFont = Font::boldSystem(16), detailsFont = Font::boldSystem(12);
    // The box is at least the 37-point indicator plus 20 points on each side, 77 square. Text is
    // measured no wider than the bounds minus 80.
    double w = 37 + 40, h = 37 + 40;
    double maxText = std::max(0.0, b.width() - 80);
    if (!labelText.empty()) {
        Size s = measureText(labelText, labelFont, maxText);
        w = std::max(w, s.width + 40);
        // The label adds its height plus an 8-point gap; the details add theirs plus 4.
        h += s.height + 8;
    }
    if (!detailsLabelText.empty()) {
        Size s = measureText(detailsLabelText, detailsFont, maxText);
        w = std::max(w, s.width + 40);
        h += s.height + 4;
    }
    // The box is centred in the bounds.
    return {b.midX() - w / 2, b.midY() - h / 2, w, h};
}

void ProgressHUD::layoutSubviews() {
    Rect box = boxRect();
    // The indicator is centred horizontally, 20 points below the box top; 18.5 is half of 37.
    m_indicator->setFrame({box.midX() - 18.5, box.minY() + 20, 37, 37});
}

void ProgressHUD::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect box = boxRect();
    ctx.fillPath(Path::roundedRect(box, 5), Color::white(0.1, 0.8));
    // Text starts below the indicator: 20 + 37 + 8 points from the box top.
    double y = box.minY() + 20 + 37 + 8;
    TextStyle style;
    style.color = Color::whiteColor();
    style.alignment = TextAlignment::Center;
    if (!labelText.empty()) {
        style.font = Font::boldSystem(16);
        // The rectangle has zero height; the height drawText returns moves y on, plus 4, for the
        // details line.
        y += ctx.drawText(labelText, {box.minX() + 20, y, box.width() - 40, 0}, style).height + 4;
    }
    if (!detailsLabelText.empty()) {
        style.font = Font::boldSystem(12);
        ctx.drawText(detailsLabelText, {box.minX() + 20, y, box.width() - 40, 0}, style);
    }
}

bool ProgressHUD::setValueForKey(const std::string& key, const Value& value) {
    if (key == "label" && value.isString())
        setLabelText(value.asString());
    else if (key == "detailsLabel" && value.isString())
        setDetailsLabelText(value.asString());
    else
        return View::setValueForKey(key, value);
    return true;
}

void ProgressHUD::describe(Value::Dictionary& out) const {
    out["label"] = labelText;
    out["detailsLabel"] = detailsLabelText;
}

// ---- ActivityViewController ----

ActivityViewController::ActivityViewController(std::vector<std::string> items) : m_items(std::move(items)) {
    // Every constructed controller records its items in a process-wide list, in order, whether or
    // not it is ever presented.
    history().push_back(m_items);
}

std::vector<std::vector<std::string>>& ActivityViewController::history() {
    static std::vector<std::vector<std::string>> h;
    return h;
}

void ActivityViewController::loadView() {
    // The sheet is a fixed 390×300. A title sits at the top, one 20-point label per item follows
    // at 24-point steps, and a cancel button comes 16 points below them.
    auto root = View::create<View>(Rect{0, 0, 390, 300});
    root->setBackgroundColor(Color::white(0.96));
    auto title = View::create<Label>(Rect{16, 16, 358, 24});
    title->setText("Share");
    title->setFont(Font::boldSystem(17));
    title->setTextAlignment(TextAlignment::Center);
    title->autoresizingMask = Autoresizing::FlexibleWidth;
    root->addSubview(title);
    double y = 56;
    for (auto& item : m_items) {
        auto l = View::create<Label>(Rect{16, y, 358, 20});
        l->setText(item);
        l->setFont(Font::system(13));
        l->autoresizingMask = Autoresizing::FlexibleWidth;
        root->addSubview(l);
        y += 24;
    }
    auto cancelButton = View::create<Button>(Rect{16, y + 16, 358, 44}, Button::Type::System);
    cancelButton->setTitle("Cancel");
    cancelButton->name = "cancel";
    cancelButton->autoresizingMask = Autoresizing::FlexibleWidth;
    // A weak capture, so the button's action does not keep the controller alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    cancelButton->addAction(ControlEvent::TouchUpInside, [weak](View*) {
        if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->cancel();
    });
    root->addSubview(cancelButton);
    setView(root);
}

void ActivityViewController::complete(const std::string& activityType) {
    finish(activityType, true);
}

void ActivityViewController::cancel() {
    finish(std::nullopt, false);
}

void ActivityViewController::finish(const std::optional<std::string>& type, bool completed) {
    // Only the first complete() or cancel() has any effect.
    if (m_finished) return;
    m_finished = true;
    // Keeps the controller alive through its own dismissal.
    auto keep = shared_from_this();
    auto handler = completionWithItemsHandler;
    auto done = [handler, type, completed] {
        if (handler) handler(type, completed);
    };
    // When presented, the handler runs after the dismissal; otherwise it runs at once.
    if (presentingViewController())
        dismiss(true, done);
    else
        done();
}

// ---- PageControl ----

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int n) {
    // A negative count becomes 0. The current page stays in 0..pages−1, or 0 when there are no
    // pages.
    m_pages = std::max(0, n);
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::endTracking(const Touch& t) {
    Point p = t.locationIn(this);
    if (!bounds().contains(p) || m_pages == 0) return;
    // A release on the left half goes back one page and on the right half forward one. At either
    // end nothing changes and no action is sent.
    int page = std::clamp(m_current + (p.x < bounds().midX() ? -1 : 1), 0, m_pages - 1);
    if (page == m_current) return;
    setCurrentPage(page);
    sendActions(ControlEvent::ValueChanged);
}

void PageControl::drawRect(GraphicsContext& ctx, const Rect&) {
    // Nothing is drawn with no pages, or with one page when hidesForSinglePage is set.
    if (m_pages == 0 || (hidesForSinglePage && m_pages == 1)) return;
    Rect b = bounds();
    double d = 7, gap = 9;
    // The dots are 7 points wide with 9-point gaps, centred: 3 pages take 39 points, starting 19.5
    // left of the centre.
    double total = m_pages * d + (m_pages - 1) * gap;
    double x = b.midX() - total / 2;
    for (int i = 0; i < m_pages; ++i, x += d + gap)
        ctx.fillPath(Path::ellipse({x, b.midY() - d / 2, d, d}),
                     i == m_current ? currentPageIndicatorTintColor : pageIndicatorTintColor);
}

bool PageControl::setValueForKey(const std::string& key, const Value& value) {
    // A recognised key with a value of the wrong type falls through to Control::setValueForKey.
    if (key == "numberOfPages" && value.toInteger())
        setNumberOfPages(static_cast<int>(*value.toInteger()));
    else if (key == "currentPage" && value.toInteger())
        setCurrentPage(static_cast<int>(*value.toInteger()));
    else if (key == "pageIndicatorTintColor")
        return setColor(value, pageIndicatorTintColor);
    else if (key == "currentPageIndicatorTintColor")
        return setColor(value, currentPageIndicatorTintColor);
    else if (key == "hidesForSinglePage" && value.toBool())
        hidesForSinglePage = *value.toBool();
    else
        return Control::setValueForKey(key, value);
    return true;
}

void PageControl::describe(Value::Dictionary& out) const {
    out["numberOfPages"] = m_pages;
    out["currentPage"] = m_current;
}

}  // namespace kit
