/*
 * Implements touch-driven controls and simple drawing views on top of View: a Control base that
 * turns touch callbacks into highlight changes and bit-masked action events, plus a label, an
 * image view, a button and a one-line text field. Each setter stores its value and calls
 * setNeedsDisplay, and drawRect later reads the stored state back to paint through a
 * GraphicsContext. setValueForKey lets each class accept keyed Values, parsed by the static
 * helpers for fonts, alignments and content modes, and hands unknown keys to its base class.
 * describe writes a few fields into a dictionary for dumps, and two layer classes paint a gradient
 * and a path.
 */
#include "kit/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "kit/core/RunLoop.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Window.h"

namespace kit {

// ---- Control ----

void Control::addAction(ControlEvent event, Action action) {
    // Events are stored as their bit value, so hasActions and sendActions can match them with a
    // bitwise and.
    m_actions.emplace_back(static_cast<unsigned>(event), std::move(action));
}

bool Control::hasActions(ControlEvent event) const {
    // True as soon as any registered mask shares a bit with the event asked about.
    for (auto& [e, a] : m_actions)
        if (e & static_cast<unsigned>(event)) return true;
    return false;
}

void Control::sendActions(ControlEvent event) {
    // Holds a shared pointer to the control for the whole loop, so an action that drops the last
    // other reference cannot destroy it mid-call; this requires the control to be owned by a
    // shared pointer.
    auto keep = shared_from_this();
    // Iterates over a copy, so an action that adds actions or calls removeAllActions does not
    // alter the vector being walked; such changes take effect from the next send.
    auto actions = m_actions;
    for (auto& [e, a] : actions)
        if (e & static_cast<unsigned>(event)) a(this);
}

void Control::setEnabled(bool e) {
    m_enabled = e;
    setNeedsDisplay();
}
void Control::setSelected(bool s) {
    m_selected = s;
    setNeedsDisplay();
}
void Control::setHighlighted(bool h) {
    m_highlighted = h;
    setNeedsDisplay();
}

// Builds a bit mask; for example a highlighted, selected, enabled control gives 1 | 4 = 5, which
// Button uses as a map key.
ControlState Control::state() const {
    unsigned s = 0;
    if (m_highlighted) s |= static_cast<unsigned>(ControlState::Highlighted);
    if (!m_enabled) s |= static_cast<unsigned>(ControlState::Disabled);
    if (m_selected) s |= static_cast<unsigned>(ControlState::Selected);
    return static_cast<ControlState>(s);
}

View* Control::hitTest(Point p) {
    // For a disabled, visible control, a point inside it yields null instead of the control or its
    // subviews; in every other case the View hit test decides.
    if (!m_enabled && pointInside(p) && !isHidden()) return nullptr;
    return View::hitTest(p);
}

void Control::touchesBegan(const std::vector<Touch>& t, const Event&) {
    // Only the first touch is tracked, and disabled controls ignore touches entirely.
    if (!m_enabled || t.empty()) return;
    // A subclass returning false here stops continueTracking and endTracking being called for this
    // touch.
    m_tracking = beginTracking(t[0]);
    setHighlighted(true);
    // TouchDown is sent after highlighting, so actions already see the highlighted state.
    sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const std::vector<Touch>& t, const Event&) {
    if (!m_enabled || t.empty()) return;
    // Once continueTracking returns false, tracking stays off until the next touchesBegan.
    if (m_tracking) m_tracking = continueTracking(t[0]);
    // The hit area is the bounds inset by -70 on each side, so a finger can drift 70 points
    // outside and still count as inside; for a 100 by 44 control the test rect is 240 by 184.
    bool inside = bounds().insetBy(-70, -70).contains(t[0].locationIn(this));
    bool wasInside = m_highlighted;
    setHighlighted(inside);
    // Drag enter and exit are sent only when the inside state flips, using the previous highlight
    // as the earlier state.
    if (wasInside != inside) sendActions(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
}

void Control::touchesEnded(const std::vector<Touch>& t, const Event&) {
    if (!m_enabled || t.empty()) return;
    // Highlight is cleared before any action runs, so actions see the unhighlighted state.
    setHighlighted(false);
    if (m_tracking) endTracking(t[0]);
    m_tracking = false;
    bool inside = bounds().insetBy(-70, -70).contains(t[0].locationIn(this));
    // Uses the same enlarged area as touchesMoved; PrimaryActionTriggered follows TouchUpInside
    // only for a release inside it.
    sendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
    if (inside) sendActions(ControlEvent::PrimaryActionTriggered);
}

// Unlike the other touch handlers, this runs even when the control is disabled or the touch list
// is empty.
void Control::touchesCancelled(const std::vector<Touch>&, const Event&) {
    setHighlighted(false);
    m_tracking = false;
    sendActions(ControlEvent::TouchCancel);
}

bool Control::setValueForKey(const std::string& key, const Value& value) {
    if (key == "enabled") {
        // A value toBool cannot convert leaves the control enabled, while for selected the
        // fallback is false.
        setEnabled(value.toBool().value_or(true));
        return true;
    }
    if (key == "selected") {
        setSelected(value.toBool().value_or(false));
        return true;
    }
    return View::setValueForKey(key, value);
}

// ---- shared parsing ----

static std::optional<Font> fontFromValue(const Value& v) {
    // Only a dictionary describes a font; anything else yields no font, so the calling
    // setValueForKey returns false.
    if (!v.isDictionary()) return std::nullopt;
    auto& d = v.asDictionary();
    // Size defaults to 17, also when a size entry exists but does not convert to a number.
    double size = 17;
    if (auto it = d.find("size"); it != d.end()) size = it->second.toDouble().value_or(17);
    // A string name wins: the weight entry is then not read at all.
    if (auto it = d.find("name"); it != d.end() && it->second.isString())
        return Font::named(it->second.asString(), size);
    FontWeight w = FontWeight::Regular;
    if (auto it = d.find("weight"); it != d.end() && it->second.isString()) {
        const auto& s = it->second.asString();
        static const std::pair<const char*, FontWeight> names[] = {{"ultraLight", FontWeight::UltraLight},
                                                                   {"thin", FontWeight::Thin},
                                                                   {"light", FontWeight::Light},
                                                                   {"regular", FontWeight::Regular},
                                                                   {"medium", FontWeight::Medium},
                                                                   {"semibold", FontWeight::Semibold},
                                                                   {"bold", FontWeight::Bold},
                                                                   {"heavy", FontWeight::Heavy},
                                                                   {"black", FontWeight::Black}};
        bool found = false;
        for (auto& [n, fw] : names)
            if (s == n) {
                w = fw;
                found = true;
            }
        // An unrecognised weight string rejects the whole font rather than falling back to
        // regular; a missing or non-string weight keeps regular.
        if (!found) return std::nullopt;
    }
    return Font::system(size, w);
}

static std::optional<TextAlignment> alignmentFromValue(const Value& v) {
    if (!v.isString()) return std::nullopt;
    const auto& s = v.asString();
    // natural is treated the same as left.
    if (s == "left" || s == "natural") return TextAlignment::Left;
    if (s == "center") return TextAlignment::Center;
    if (s == "right") return TextAlignment::Right;
    if (s == "justified") return TextAlignment::Justified;
    return std::nullopt;
}

static std::optional<ContentMode> contentModeFromValue(const Value& v) {
    if (!v.isString()) return std::nullopt;
    static const std::pair<const char*, ContentMode> names[] = {{"scaleToFill", ContentMode::ScaleToFill},
                                                                {"scaleAspectFit", ContentMode::ScaleAspectFit},
                                                                {"scaleAspectFill", ContentMode::ScaleAspectFill},
                                                                {"center", ContentMode::Center},
                                                                {"top", ContentMode::Top},
                                                                {"bottom", ContentMode::Bottom},
                                                                {"left", ContentMode::Left},
                                                                {"right", ContentMode::Right}};
    // Exact, case-sensitive match against the table; any other string is rejected.
    for (auto& [n, m] : names)
        if (v.asString() == n) return m;
    return std::nullopt;
}

// Where an image of `img` points goes inside `bounds` for a content mode.
static Rect placeImage(Size img, const Rect& b, ContentMode mode) {
    // A zero or negative image size cannot be scaled, so the image is given the whole bounds.
    if (img.width <= 0 || img.height <= 0) return b;
    switch (mode) {
        case ContentMode::ScaleToFill:
            return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double sx = b.width() / img.width, sy = b.height() / img.height;
            // Fit takes the smaller scale so the whole image shows; fill takes the larger so it
            // covers the bounds. For a 100 by 50 image in 200 by 200 bounds, fit gives scale 2 and
            // a 200 by 100 rect 50 points down, fill gives scale 4 and a 400 by 200 rect starting
            // 100 points left of the bounds.
            double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = img.width * s, h = img.height * s;
            // The scaled rect is centred in both directions and, for fill, extends past the
            // bounds.
            return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
        }
        case ContentMode::Center:
            // The remaining modes keep the image's own size and only position it, so the result
            // may be larger than the bounds.
            return {b.midX() - img.width / 2, b.midY() - img.height / 2, img.width, img.height};
        case ContentMode::Top:
            return {b.midX() - img.width / 2, b.y(), img.width, img.height};
        case ContentMode::Bottom:
            return {b.midX() - img.width / 2, b.maxY() - img.height, img.width, img.height};
        case ContentMode::Left:
            return {b.x(), b.midY() - img.height / 2, img.width, img.height};
        case ContentMode::Right:
            return {b.maxX() - img.width, b.midY() - img.height / 2, img.width, img.height};
    }
    // Reached only for a mode value outside the listed cases.
    return b;
}

// ---- Label ----

Label::Label(const Rect& frame) : View(frame) {
    // Labels take no touches by default.
    userInteractionEnabled = false;
}

void Label::setText(std::string text) {
    // Setting the same text again requests no redraw.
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
    // Negative counts are clamped to 0.
    m_lines = std::max(0, n);
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
    // A non-positive width is passed as 0, the same width intrinsicContentSize uses, together with
    // the current line break mode and line count.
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
    // With a single line, word wrap is replaced by tail truncation; other modes and multi-line
    // labels use lineBreakMode as set.
    style.lineBreak = m_lines == 1 && lineBreakMode == LineBreak::WordWrap ? LineBreak::TruncateTail : lineBreakMode;
    // Text is centred vertically in the bounds.
    style.verticalAlignment = VerticalAlignment::Center;
    if (adjustsFontSizeToFitWidth && m_lines == 1) {
        // Measures the text on one line with width 0 and clipping, to compare its natural width
        // against the bounds width.
        Size s = measureText(m_text, m_font, 0, LineBreak::Clip, 1);
        if (s.width > bounds().width() && s.width > 0) {
            // Shrinks the font by bounds width over text width, but never below
            // minimumScaleFactor, or 0.1 when that is 0 or less. For text 200 wide in 150-wide
            // bounds the factor is 0.75, so a 17-point font draws at 12.75; with
            // minimumScaleFactor 0.8 it draws at 13.6 and may still overflow.
            double factor = std::max(minimumScaleFactor > 0 ? minimumScaleFactor : 0.1, bounds().width() / s.width);
            style.font = m_font.withSize(m_font.pointSize() * factor);
        }
    }
    ctx.drawText(m_text, bounds(), style);
}

bool Label::setValueForKey(const std::string& key, const Value& value) {
    if (key == "text") {
        // A non-string text is rejected and nothing changes; each branch below likewise returns
        // false when its value does not parse.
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
        // These two fields are set directly, so no redraw is requested; values that do not convert
        // fall back to false and 0.
        adjustsFontSizeToFitWidth = value.toBool().value_or(false);
    } else if (key == "minimumScaleFactor") {
        minimumScaleFactor = value.toDouble().value_or(0);
    } else {
        return View::setValueForKey(key, value);
    }
    return true;
}

void Label::describe(Value::Dictionary& out) const {
    // Only the text is dumped.
    out["text"] = m_text;
}

// ---- ImageView ----

ImageView::ImageView(const Rect& frame) : View(frame) {
    userInteractionEnabled = false;
}

// The frame starts at the origin with the image's own size, or an empty size for a null image.
ImageView::ImageView(Image::Ptr image) : View(Rect{{0, 0}, image ? image->size() : Size{}}) {
    userInteractionEnabled = false;
    setImage(std::move(image));
}

void ImageView::setImage(Image::Ptr image) {
    m_image = std::move(image);
    // Forgets the previous frame so a new image that fails to load does not keep showing the old
    // one.
    m_lastDrawn = nullptr;
    // An animated image restarts its clock; otherwise animation stays on only if it was already on
    // and an explicit animationImages list exists.
    if (m_image && m_image->isAnimated())
        startAnimating();
    else
        m_animating = !animationImages.empty() && m_animating;
    setNeedsDisplay();
}

void ImageView::startAnimating() {
    m_animating = true;
    // currentFrameIndex measures elapsed time from this run-loop time.
    m_animationStart = RunLoop::main().now();
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    m_animating = false;
    setNeedsDisplay();
}

Image::Ptr ImageView::displayedImage() const {
    const std::vector<Image::Ptr>* frames = nullptr;
    // animationImages takes precedence over an animated image's own frames.
    if (!animationImages.empty())
        frames = &animationImages;
    else if (m_image && m_image->isAnimated())
        frames = &m_image->frames();
    if (!frames || frames->empty()) return m_image;
    // When stopped, an animated image shows its first frame, a still image shows itself, and with
    // no image the first entry of animationImages is shown.
    if (!m_animating) return m_image ? (m_image->isAnimated() ? frames->front() : m_image) : frames->front();
    return (*frames)[currentFrameIndex()];
}

Size ImageView::intrinsicContentSize() const {
    // -1 by -1 reports no intrinsic size when there is no image.
    return m_image ? m_image->size() : Size{-1, -1};
}

void ImageView::drawRect(GraphicsContext& ctx, const Rect&) {
    auto img = displayedImage();
    // A frame that is missing or cannot be decoded leaves the last one drawn on screen.
    if (!img || !img->loadPixels()) img = m_lastDrawn;
    // Nothing has been drawn yet and nothing could be loaded, so the view stays blank.
    if (!img) return;
    // Remembering the drawn image lets later failed frames reuse it.
    m_lastDrawn = img;
    Rect r = placeImage(img->size(), bounds(), contentMode);
    ctx.save();
    // Clipping keeps aspect fill and the fixed-size modes from painting outside the view.
    ctx.clipToRect(bounds());
    // The layer's filter decides how the image is sampled when scaled up.
    ctx.setImageFilter(layer()->magnificationFilter);
    ctx.drawImage(*img, r);
    ctx.restore();
}

bool ImageView::setValueForKey(const std::string& key, const Value& value) {
    if (key == "image") {
        if (!value.isString()) return false;
        imageName = value.asString();
        // An empty name clears the image; imageName is kept either way for describe.
        setImage(imageName.empty() ? nullptr : Image::named(imageName));
        return true;
    }
    if (key == "contentMode") {
        auto m = contentModeFromValue(value);
        if (!m) return false;
        contentMode = *m;
        return true;
    }
    if (key == "magnificationFilter") {
        // Only nearest and linear are accepted; any other value is rejected without changing the
        // layer.
        if (!value.isString() || (value.asString() != "nearest" && value.asString() != "linear")) return false;
        layer()->magnificationFilter = value.asString() == "nearest" ? ImageFilter::Nearest : ImageFilter::Linear;
        return true;
    }
    return View::setValueForKey(key, value);
}

size_t ImageView::currentFrameIndex() const {
    // Counts the same frame list displayedImage chooses.
    size_t count = animationImages.empty() ? (m_image && m_image->isAnimated() ? m_image->frames().size() : 0)
                                           : animationImages.size();
    if (count == 0) return 0;
    // When animationImages is empty, a nonzero count above means m_image is a non-null animated
    // image here.
    double duration = animationImages.empty() ? m_image->duration() : animationDuration;
    // An explicit frame list with no positive duration plays at 30 frames a second: 12 frames get
    // 0.4 seconds.
    if (!animationImages.empty() && duration <= 0) duration = static_cast<double>(count) / 30.0;
    if (!m_animating || duration <= 0) return 0;
    double t = RunLoop::main().now() - m_animationStart;
    // With a positive repeat count, once all repeats have elapsed the last frame is held; a count
    // of 0 or less loops for ever.
    if (animationRepeatCount > 0 && t >= duration * animationRepeatCount) return count - 1;
    // Negative elapsed time is treated as 0. For 10 frames over 1 second at 2.35 seconds, phase is
    // 0.35 and the index is 3.
    double phase = std::fmod(std::max(0.0, t), duration) / duration;
    // The min keeps the index below count if phase * count rounds up to count.
    return std::min(count - 1, static_cast<size_t>(phase * static_cast<double>(count)));
}

void ImageView::describe(Value::Dictionary& out) const {
    if (!imageName.empty()) out["image"] = imageName;
    if (m_image && m_image->isAnimated()) out["animated"] = true;
    size_t frames = !animationImages.empty() ? animationImages.size()
                                             : (m_image && m_image->isAnimated() ? m_image->frames().size() : 0);
    if (frames > 0) {
        // Animation fields are written only when there are frames to animate.
        out["animating"] = m_animating;
        out["animationFrames"] = static_cast<int64_t>(frames);
        out["animationFrame"] = static_cast<int64_t>(currentFrameIndex());
    }
    // Only the nearest filter is recorded.
    if (layer()->magnificationFilter == ImageFilter::Nearest) out["magnificationFilter"] = "nearest";
}

// ---- Button ----

Button::Button(const Rect& frame, Type type) : Control(frame), m_type(type) {
    // System buttons get a fixed RGB normal title color, custom ones white; this entry under key 0
    // is the final fallback for every state's color lookup.
    if (type == Type::System)
        m_titleColors[0] = Color::rgb(0, 122 / 255.0, 1);
    else
        m_titleColors[0] = Color::whiteColor();
}

template <typename T>
const T* Button::forState(const std::map<unsigned, T>& m, ControlState s) {
    unsigned st = static_cast<unsigned>(s);
    // An exact match for the full state mask wins. For state 5 (highlighted and selected) with no
    // entry under 5, the Selected entry under 4 is tried, then Normal under 0, else null.
    if (auto it = m.find(st); it != m.end()) return &it->second;
    // Fall back through selected, then normal.
    if (st & static_cast<unsigned>(ControlState::Selected))
        if (auto it = m.find(static_cast<unsigned>(ControlState::Selected)); it != m.end()) return &it->second;
    if (auto it = m.find(0); it != m.end()) return &it->second;
    return nullptr;
}

void Button::setTitle(const std::string& title, ControlState state) {
    m_titles[static_cast<unsigned>(state)] = title;
    setNeedsDisplay();
}

std::optional<std::string> Button::title(ControlState state) const {
    auto it = m_titles.find(static_cast<unsigned>(state));
    // Unlike currentTitle, there is no fallback: only an exact entry for that state is returned.
    if (it == m_titles.end()) return std::nullopt;
    return it->second;
}

std::string Button::currentTitle() const {
    auto* t = forState(m_titles, state());
    return t ? *t : std::string();
}

void Button::setTitleColor(const Color& c, ControlState state) {
    m_titleColors[static_cast<unsigned>(state)] = c;
    setNeedsDisplay();
}

Color Button::currentTitleColor() const {
    auto* c = forState(m_titleColors, state());
    // White when no entry matches the state or its fallbacks.
    return c ? *c : Color::whiteColor();
}

void Button::setImage(Image::Ptr image, ControlState state) {
    m_images[static_cast<unsigned>(state)] = std::move(image);
    setNeedsDisplay();
}

Image::Ptr Button::image(ControlState state) const {
    auto it = m_images.find(static_cast<unsigned>(state));
    return it == m_images.end() ? nullptr : it->second;
}

Image::Ptr Button::currentImage() const {
    auto* i = forState(m_images, state());
    return i ? *i : nullptr;
}

void Button::setBackgroundImage(Image::Ptr image, ControlState state) {
    m_backgroundImages[static_cast<unsigned>(state)] = std::move(image);
    setNeedsDisplay();
}

Image::Ptr Button::currentBackgroundImage() const {
    auto* i = forState(m_backgroundImages, state());
    return i ? *i : nullptr;
}

void Button::setEnabled(bool e) {
    Control::setEnabled(e);
}
void Button::setSelected(bool s) {
    Control::setSelected(s);
}
void Button::setHighlighted(bool h) {
    Control::setHighlighted(h);
}

void Button::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds().inset(contentEdgeInsets);
    // Opacity is 0.45 when disabled, 0.6 while highlighted, otherwise full.
    double alpha = isEnabled() ? (isHighlighted() ? 0.6 : 1.0) : 0.45;
    // The background image is stretched over the full bounds, ignoring contentEdgeInsets.
    if (auto bg = currentBackgroundImage()) ctx.drawImage(*bg, bounds(), alpha);
    auto img = currentImage();
    auto title = currentTitle();
    // Image only: drawn within the inset bounds, with ScaleToFill replaced by aspect fit so the
    // image keeps its proportions; System buttons tint it with tintColor.
    if (img && title.empty()) {
        Rect r = placeImage(img->size(), b,
                            contentMode == ContentMode::ScaleToFill ? ContentMode::ScaleAspectFit : contentMode);
        if (m_type == Type::System)
            ctx.drawImageTinted(*img, r, tintColor().withAlpha(alpha));
        else
            ctx.drawImage(*img, r, alpha);
        return;
    }
    if (img && !title.empty()) {
        // Image above the title when there is room for both (tab items), else image left of it.
        Size ts = measureText(title, titleFont, b.width(), LineBreak::TruncateTail, 1);
        // The stacked layout needs 24 points beyond the title height. For 49-point inset bounds
        // and a 14-point title, 49 >= 38, so the image slot is at most 29 high starting 4 points
        // down, and the title starts 6 + 29 = 35 points down.
        if (b.height() >= ts.height + 24) {
            double ih = std::min(img->size().height, b.height() - ts.height - 6);
            Rect ir = placeImage(img->size(), {b.x(), b.y() + 4, b.width(), ih}, ContentMode::ScaleAspectFit);
            // In the stacked layout the image is tinted with the current title color.
            ctx.drawImageTinted(*img, ir, currentTitleColor().withAlpha(alpha));
            ctx.drawText(title, {b.x(), b.y() + 6 + ih, b.width(), ts.height}, titleFont,
                         currentTitleColor().withAlpha(alpha), TextAlignment::Center, LineBreak::TruncateTail, 1);
            return;
        }
        double ih = std::min(img->size().height, b.height());
        // Side layout: the image is scaled to height ih with its aspect ratio kept, the divisor
        // floored at 1, placed at the left edge and vertically centred.
        Rect ir{b.x(), b.midY() - ih / 2, ih * img->size().width / std::max(1.0, img->size().height), ih};
        ctx.drawImage(*img, ir, alpha);
        // The title area becomes what lies right of the image after a 4-point gap, with width
        // never negative.
        b = Rect{ir.maxX() + 4, b.y(), std::max(0.0, b.maxX() - ir.maxX() - 4), b.height()};
    }
    if (!title.empty()) {
        TextStyle st;
        st.font = titleFont;
        // Here the alpha multiplies the color's own alpha, whereas the stacked layout replaces it.
        st.color = currentTitleColor().withAlpha(currentTitleColor().a * alpha);
        st.alignment = TextAlignment::Center;
        st.lineBreak = LineBreak::TruncateTail;
        st.maxLines = 1;
        st.verticalAlignment = VerticalAlignment::Center;
        ctx.drawText(title, b, st);
    }
}

bool Button::setValueForKey(const std::string& key, const Value& value) {
    if (key == "title") {
        if (!value.isString()) return false;
        // title and the image keys set the Normal state; the selected variants set the Selected
        // state.
        setTitle(value.asString());
    } else if (key == "selectedTitle") {
        if (!value.isString()) return false;
        setTitle(value.asString(), ControlState::Selected);
    } else if (key == "titleColor") {
        auto c = colorFromValue(value);
        if (!c) return false;
        setTitleColor(*c);
    } else if (key == "image") {
        if (!value.isString()) return false;
        imageName = value.asString();
        // imageName records only the normal image's name, for describe.
        setImage(Image::named(imageName));
    } else if (key == "selectedImage") {
        if (!value.isString()) return false;
        setImage(Image::named(value.asString()), ControlState::Selected);
    } else if (key == "backgroundImage") {
        if (!value.isString()) return false;
        setBackgroundImage(Image::named(value.asString()));
    } else if (key == "font") {
        auto f = fontFromValue(value);
        if (!f) return false;
        // titleFont is a plain field, so no redraw is requested here; the same holds for
        // contentMode.
        titleFont = *f;
    } else if (key == "buttonType") {
        // Any value other than the string system makes the button Custom; existing title colors
        // are kept.
        m_type = value.isString() && value.asString() == "system" ? Type::System : Type::Custom;
        if (m_type == Type::System && !m_titleColors.count(0)) m_titleColors[0] = Color::rgb(0, 122 / 255.0, 1);
    } else if (key == "contentMode") {
        auto m = contentModeFromValue(value);
        if (!m) return false;
        contentMode = *m;
    } else {
        return Control::setValueForKey(key, value);
    }
    return true;
}

void Button::describe(Value::Dictionary& out) const {
    // Dumps the title for the current state, after its fallbacks.
    out["title"] = currentTitle();
    if (!imageName.empty()) out["image"] = imageName;
    out["enabled"] = isEnabled();
    if (isSelected()) out["selected"] = true;
}

// ---- TextField ----

TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setText(std::string t) {
    m_text = std::move(t);
    setNeedsDisplay();
}

void TextField::insertText(const std::string& text) {
    // Text is always appended at the end: the delegate is asked about a zero-length range at the
    // byte offset equal to the current size, and a refusal leaves the text unchanged and sends no
    // action.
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
    // cut has stepped back over UTF-8 continuation bytes (top bits 10) to the lead byte of the
    // last character; for a two-byte character ending a five-byte string the delegate sees offset
    // 3, length 2.
    if (delegate && !delegate->shouldChangeCharacters(*this, cut, m_text.size() - cut, "")) return;
    m_text.erase(cut);
    setNeedsDisplay();
    sendActions(ControlEvent::EditingChanged);
}

void TextField::keyReturn() {
    // EditingDidEndOnExit goes out only with no delegate or its agreement, but
    // PrimaryActionTriggered is sent either way; neither call resigns first responder here.
    if (!delegate || delegate->textFieldShouldReturn(*this)) sendActions(ControlEvent::EditingDidEndOnExit);
    sendActions(ControlEvent::PrimaryActionTriggered);
}

void TextField::didBecomeFirstResponder() {
    // The delegate hears of the change before any action runs, and the redraw shows the caret and
    // the editing border color.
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
    // The base handler runs first, so highlight and touch-up actions are sent before editing
    // begins.
    Control::touchesEnded(t, e);
    // A tap on a field already being edited does nothing more.
    if (!isEnabled() || isFirstResponder()) return;
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return;
    becomeFirstResponder();
}

void TextField::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    if (borderStyleRounded) {
        ctx.save();
        ctx.beginPath();
        ctx.addRoundedRect(b.insetBy(0.5, 0.5), 5);
        ctx.setFillColor(Color::whiteColor());
        // The border takes a fixed RGB color while the field is first responder and
        // Color::white(0.8) otherwise.
        ctx.setStrokeColor(isFirstResponder() ? Color::rgb(0, 0.48, 1) : Color::white(0.8));
        ctx.setLineWidth(1);
        ctx.fillAndStroke();
        ctx.restore();
    }
    std::string shown = m_text;
    // Secure entry shows one asterisk per byte of the UTF-8 text, so a multi-byte character shows
    // several.
    if (secureTextEntry) shown = std::string(m_text.size(), '*');
    // The placeholder is shown whenever the text is empty, even while editing, and then no caret
    // is drawn.
    bool placeholderShown = shown.empty();
    TextStyle st;
    st.font = font;
    st.color = placeholderShown ? Color::white(0.6) : textColor;
    st.alignment = textAlignment;
    // Truncating the head keeps the end of long text, where the caret is, visible.
    st.lineBreak = LineBreak::TruncateHead;
    st.maxLines = 1;
    st.verticalAlignment = VerticalAlignment::Center;
    // The caret is a literal bar appended to the text while editing; text is inset 7 points on
    // each horizontal side.
    ctx.drawText(placeholderShown ? placeholder : shown + (isFirstResponder() ? "|" : ""), b.insetBy(7, 0), st);
}

bool TextField::setValueForKey(const std::string& key, const Value& value) {
    if (key == "text") {
        if (!value.isString()) return false;
        setText(value.asString());
    } else if (key == "placeholder") {
        if (!value.isString()) return false;
        // placeholder, font and textColor are plain fields, so these keys request no redraw.
        placeholder = value.asString();
    } else if (key == "font") {
        auto f = fontFromValue(value);
        if (!f) return false;
        font = *f;
    } else if (key == "textColor") {
        auto c = colorFromValue(value);
        if (!c) return false;
        textColor = *c;
    } else {
        return Control::setValueForKey(key, value);
    }
    return true;
}

void TextField::describe(Value::Dictionary& out) const {
    // Dumps the real text even when secureTextEntry is on.
    out["text"] = m_text;
    if (!placeholder.empty()) out["placeholder"] = placeholder;
}

// ---- layers that draw ----

void GradientLayer::drawInContext(GraphicsContext& ctx) {
    // Nothing is drawn without colors.
    if (colors.empty()) return;
    Rect b = bounds();
    ctx.save();
    // Clipping keeps the gradient inside the layer's bounds.
    ctx.clipToRect(b);
    Gradient g{colors, locations};
    // startPoint and endPoint are fractions of the bounds: (0.5, 0) to (0.5, 1) runs from the top
    // middle to the bottom middle.
    ctx.drawLinearGradient(g, {b.x() + startPoint.x * b.width(), b.y() + startPoint.y * b.height()},
                           {b.x() + endPoint.x * b.width(), b.y() + endPoint.y * b.height()});
    ctx.restore();
}

void ShapeLayer::drawInContext(GraphicsContext& ctx) {
    if (path.isEmpty()) return;
    ctx.save();
    // Fill and stroke are each skipped when their color is clear.
    if (!fillColor.isClear()) ctx.fillPath(path, fillColor);
    // The stroke also needs strokeEnd greater than strokeStart; the whole path is then stroked,
    // not just the span between them.
    if (!strokeColor.isClear() && strokeEnd > strokeStart) {
        ctx.setLineWidth(lineWidth);
        ctx.setLineCap(lineCap);
        ctx.setLineJoin(lineJoin);
        // Dashes start at phase 0; save and restore keep these line settings from reaching later
        // drawing.
        if (!lineDashPattern.empty()) ctx.setLineDash(0, lineDashPattern);
        ctx.strokePath(path, strokeColor);
    }
    ctx.restore();
}

}  // namespace kit
