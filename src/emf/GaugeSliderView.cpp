/*
 * Draws and drives the arc gauge: a dashed track over 1.4π, clock arcs and ticks, a fill up to the
 * progress with optional glow passes, and an indicator at the fill's end, together with labels for
 * the value, a placeholder, three tick values and a custom button. Everything follows the progress
 * (0 to 100). setProgress reports changes in its integer part through onProgressChanged, gated by
 * m_allowCallBack, internalActionsInProgress and the delegation mode, and updateLabels redraws and
 * lays out. Taps animate through a display link, and pans set the progress directly. The first
 * drawing captures the track's end point, on which the touch scale, the layout and the tick
 * spacing depend.
 */
#include "emf/GaugeSliderView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>

#include "kit/core/Dispatch.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(GaugeSliderView);

namespace {

constexpr double kPi = 3.141592653589793;
// Where the touch scale starts, in degrees: the lower left of the dial.
constexpr double kScaleStartOffset = -45;

int callbackValue(double progress) {
    // The progress is truncated toward zero and clamped to int: 99.9 reports 99, and NaN reports
    // 0.
    long long v = GaugeMath::integerPart(progress);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

std::string integerText(double v) {
    // Uses the same saturating integer part, so a NaN value shows as "0" and an infinite one as a
    // bound of long long.
    return std::to_string(GaugeMath::integerPart(v));
}

// What sizeToFit would give the label. Measuring text is by far the dearest step of a reading
// (ten a second on four gauges), and the texts repeat, so measured sizes are kept per text and
// font, shared by every gauge.
kit::Size fittedSize(const kit::Label& label) {
    // The key is the text, a 0x1f separator that keeps the text from running into the family name,
    // the family, and the raw bytes of the font and label traits.
    static std::unordered_map<std::string, kit::Size> cache;
    const kit::Font& f = label.font();
    std::string key = label.text();
    key += '\x1f';
    key += f.family();
    struct {
        double size;
        int weight, style, lines, lineBreak;
    } traits{f.pointSize(), static_cast<int>(f.weight()), static_cast<int>(f.style()), label.numberOfLines(),
             static_cast<int>(label.lineBreakMode())};
    key.append(reinterpret_cast<const char*>(&traits), sizeof traits);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Past 8192 entries the cache is emptied as a whole, not trimmed, and sizes are measured again
    // from then on.
    if (cache.size() > 8192) cache.clear();
    kit::Size size = label.sizeThatFits({0, 0});
    cache.emplace(std::move(key), size);
    return size;
}

// The rectangle (in the canvas's points, out to whole pixels) holding every pixel of the canvas
// that is not fully transparent; empty for a clear canvas. Compositing the canvas within it
// leaves the same picture as compositing all of it, for less work.
kit::Rect paintedBounds(const kit::Canvas& canvas) {
    // Each row is read as 32-bit pixels. It is OR-ed together first, so a clear row costs one
    // pass. On a painted row, the first and last non-zero pixels widen the box, and because rows
    // run top to bottom, y1 is simply the last painted row.
    const int w = canvas.widthPx(), h = canvas.heightPx(), stride = canvas.stride();
    const uint8_t* data = canvas.data();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint32_t any = 0;
        for (int x = 0; x < w; ++x) any |= row[x];
        if (any == 0) continue;
        int first = 0;
        while (first < w && row[first] == 0) ++first;
        if (first == w) continue;
        int last = w - 1;
        while (row[last] == 0) --last;
        x0 = std::min(x0, first), x1 = std::max(x1, last);
        y0 = std::min(y0, y), y1 = y;
    }
    // With no painted pixel, x1 is still −1 and the empty rectangle is returned.
    if (x1 < 0) return {};
    double s = canvas.scale();
    // The pixel box is turned into points: painted columns 10 to 19 at scale 2 give x 5 and width
    // 5.
    return {x0 / s, y0 / s, (x1 + 1 - x0) / s, (y1 + 1 - y0) / s};
}

// The bounding box of the sector of the disc of radius r about c from angle a0 to a1 (radians,
// increasing, less than a turn apart).
kit::Rect sectorBounds(kit::Point c, double r, double a0, double a1) {
    // Starts from the centre, which is the sector's apex, then takes both arc ends and each
    // multiple of π/2 inside the arc, where the circle reaches its extreme in x or y. For a0 =
    // −π/4 and a1 = π/4, angle 0 adds the rightmost point, c.x + r.
    double x0 = c.x, y0 = c.y, x1 = c.x, y1 = c.y;
    auto take = [&](double a) {
        double x = c.x + r * std::cos(a), y = c.y + r * std::sin(a);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    };
    take(a0);
    take(a1);
    // k starts at the first quarter turn at or after a0.
    for (double k = std::ceil(a0 / (kPi / 2)); k * (kPi / 2) < a1; ++k) take(k * (kPi / 2));
    return {x0, y0, x1 - x0, y1 - y0};
}

// Composites `canvas` over `all` only within `within` (grown by `margin` points, which must cover
// what the scaling filter reaches, and out to whole device pixels): the same picture. `Rows` keeps
// the full width and limits only the rows, for a composite under a clip path (whose edges Cairo
// would otherwise cut anew against the rectangle's sides).
enum class Within { Rectangle, Rows };
void drawCanvasWithin(kit::GraphicsContext& ctx, const kit::Canvas& canvas, const kit::Rect& all,
                      const kit::Rect& within, double margin, Within how = Within::Rectangle) {
    if (within.isEmpty()) return;
    double s = ctx.deviceScale();
    kit::Rect r = within.insetBy(-margin, -margin);
    // The rectangle is rounded outward to whole device pixels, so the clip never cuts through a
    // partly covered pixel: at scale 2, a minX of 3.3 gives floor(6.6) / 2 = 3.0.
    double x0 = std::floor(r.minX() * s) / s, y0 = std::floor(r.minY() * s) / s;
    double x1 = std::ceil(r.maxX() * s) / s, y1 = std::ceil(r.maxY() * s) / s;
    if (how == Within::Rows) x0 = all.minX(), x1 = all.maxX();
    ctx.save();
    ctx.clipToRect({x0, y0, x1 - x0, y1 - y0});
    // The canvas is always placed over the whole of `all`; only the clip limits what is
    // composited, so the picture never shifts.
    ctx.drawCanvas(canvas, all);
    ctx.restore();
}

}  // namespace

GaugeSliderView::GaugeSliderView(const kit::Rect& frame)
    : kit::View(frame), m_totalArcDistance(std::numeric_limits<double>::denorm_min()) {
    leftIcon = kit::Image::named("snowIcon");
    rightIcon = kit::Image::named("sunIcon");
    m_unitLabel = kit::View::create<kit::Label>();
    m_placeholderLabel = kit::View::create<kit::Label>();
    for (auto& l : m_unitIndicatorLabels) l = kit::View::create<kit::Label>();
    m_customControlButton = kit::View::create<kit::Button>();
    m_leftIconView = kit::View::create<kit::ImageView>();
    m_rightIconView = kit::View::create<kit::ImageView>();
    m_unitLabel->name = "gaugeUnitLabel";
    m_placeholderLabel->name = "gaugePlaceholderLabel";
    m_customControlButton->name = "gaugeButton";

    // The tap recognizer forwards only its end, while the pan forwards every state, so
    // handleGesture sees a pan's Began and Ended for the callback gating.
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    auto pan = std::make_shared<kit::PanGestureRecognizer>();
    auto* self = this;
    tap->addTarget([self](kit::GestureRecognizer& g) {
        if (g.state() == kit::GestureState::Ended) self->handleGesture(GestureKind::tap, g.state(), g.locationIn(self));
    });
    pan->addTarget(
        [self](kit::GestureRecognizer& g) { self->handleGesture(GestureKind::pan, g.state(), g.locationIn(self)); });
    addGestureRecognizer(tap);
    addGestureRecognizer(pan);
    // Runs after every subview exists, since it styles and adds all of them.
    setupSubviews();
}

GaugeSliderView::~GaugeSliderView() {
    if (m_timer) m_timer->invalidate();  // never from inside a frame: the link holds no strong reference to the gauge
}

// Applies the current fonts, colours and button look to the subviews and adds them, hides the
// button according to its flag, and fills and lays out the texts through updateLabels.
void GaugeSliderView::setupSubviews() {
    m_unitLabel->setFont(m_unitFont);
    m_unitLabel->setTextColor(m_unitColor);
    addSubview(m_unitLabel);
    m_placeholderLabel->setFont(m_placeholderFont);
    m_placeholderLabel->setTextColor(m_placeholderColor);
    addSubview(m_placeholderLabel);
    for (auto& l : m_unitIndicatorLabels) {
        l->setFont(m_unitIndicatorFont);
        l->setTextColor(m_unitIndicatorColor);
        addSubview(l);
    }
    m_leftIconView->setImage(leftIcon);
    m_leftIconView->imageName = "snowIcon";
    m_leftIconView->setContentMode(kit::ContentMode::ScaleAspectFit);
    m_rightIconView->setImage(rightIcon);
    m_rightIconView->imageName = "sunIcon";
    m_rightIconView->setContentMode(kit::ContentMode::ScaleAspectFit);
    addSubview(m_leftIconView);
    addSubview(m_rightIconView);
    applyButtonLook();
    m_customControlButton->setTitleFont(kit::Font::system(13, kit::FontWeight::Medium));
    m_customControlButton->layer()->setCornerRadius(16);
    auto* self = this;
    m_customControlButton->addAction(kit::ControlEvent::TouchUpInside, [self](kit::View*) { self->onCustomButton(); });
    addSubview(m_customControlButton);
    m_customControlButton->setHidden(!m_customControlButtonVisible);
    updateLabels();
}

// ---- field effects ----

void GaugeSliderView::setBlankPathColor(const kit::Color& c) {
    // Colours and widths that only the drawing uses just mark the view for redisplay; drawRect's
    // caches notice the change by comparing their stored keys.
    m_blankPathColor = c;
    setNeedsDisplay();
}
void GaugeSliderView::setFillPathColor(const kit::Color& c) {
    m_fillPathColor = c;
    setNeedsDisplay();
}
void GaugeSliderView::setClockPathColor(const kit::Color& c) {
    m_clockPathColor = c;
    setNeedsDisplay();
}
void GaugeSliderView::setIndicatorColor(const kit::Color& c) {
    m_indicatorColor = c;
    setNeedsDisplay();
}
void GaugeSliderView::setUnitColor(const kit::Color& c) {
    // Label colours and fonts go straight to the labels without a redraw. A font change resizes a
    // label only at the next updateLabels.
    m_unitColor = c;
    m_unitLabel->setTextColor(c);
}
void GaugeSliderView::setUnitIndicatorColor(const kit::Color& c) {
    m_unitIndicatorColor = c;
    for (auto& l : m_unitIndicatorLabels) l->setTextColor(c);
}
void GaugeSliderView::setPlaceholderColor(const kit::Color& c) {
    m_placeholderColor = c;
    m_placeholderLabel->setTextColor(c);
}
void GaugeSliderView::setCustomControlColor(const kit::Color& c) {
    m_customControlColor = c;
    applyButtonLook();
}
void GaugeSliderView::setTrackWidth(double w) {
    m_trackWidth = w;
    setNeedsDisplay();
}
void GaugeSliderView::setIsCustomControlActive(bool active) {
    m_isCustomControlActive = active;
    applyButtonLook();
}
void GaugeSliderView::applyButtonLook() {
    // Active: 0.6 alpha background with a white title. Inactive: 0.1 alpha with the title in the
    // control colour.
    m_customControlButton->setBackgroundColor(m_customControlColor.withAlpha(m_isCustomControlActive ? 0.6 : 0.1));
    m_customControlButton->setTitleColor(m_isCustomControlActive ? kit::Color::whiteColor() : m_customControlColor);
}

void GaugeSliderView::setMinValue(double v) {
    // The progress stays as it is, so the value it stands for, the unit text and the ticks all
    // move with the range.
    m_minValue = v;
    updateLabels();
}
void GaugeSliderView::setMaxValue(double v) {
    m_maxValue = v;
    updateLabels();
}
void GaugeSliderView::setThickness(double t) {
    // The thickness is the dash length of the track and the fill, and part of both cached
    // pictures' keys.
    m_thickness = t;
    updateLabels();
}
void GaugeSliderView::setUnit(const std::string& u) {
    m_unit = u;
    updateLabels();
}
void GaugeSliderView::setPlaceholder(const std::string& p) {
    m_placeholder = p;
    updateLabels();
}
void GaugeSliderView::setCustomControlButtonTitle(const std::string& t) {
    m_customControlButtonTitle = t;
    updateLabels();
}
void GaugeSliderView::setCustomControlButtonVisible(bool visible) {
    // This only hides or shows the button; its frame is laid out either way.
    m_customControlButtonVisible = visible;
    m_customControlButton->setHidden(!visible);
}
void GaugeSliderView::setUnitFont(const kit::Font& f) {
    m_unitFont = f;
    m_unitLabel->setFont(f);
}
void GaugeSliderView::setPlaceholderFont(const kit::Font& f) {
    m_placeholderFont = f;
    m_placeholderLabel->setFont(f);
}
void GaugeSliderView::setUnitIndicatorFont(const kit::Font& f) {
    m_unitIndicatorFont = f;
    for (auto& l : m_unitIndicatorLabels) l->setFont(f);
}

// ---- progress, value and reports ----

void GaugeSliderView::setProgress(double p) {
    double old = m_progress;
    // The progress is stored without a range check; progressDidChange decides whether to report
    // it.
    m_progress = p;
    progressDidChange(old, p);
}

void GaugeSliderView::progressDidChange(double o, double n) {
    // A report is made only when the integer part changes: 41.2 to 41.9 reports nothing, 41.9 to
    // 42.1 reports 42. In immediate mode, a change smaller than the interval since the last
    // reported progress is also held back, and the reference moves only when a report is made.
    // With interval 5 and 40 last reported, 43 is held back, while 45 is reported and becomes the
    // new reference.
    if (GaugeMath::integerPart(o) != GaugeMath::integerPart(n) && m_allowCallBack && !internalActionsInProgress) {
        bool report = true;
        if (delegationMode.kind() == GaugeSliderDelegationMode::Kind::immediate) {
            if (delegationMode.interval() > std::fabs(n - previousProgressValue))
                report = false;
            else
                previousProgressValue = n;
        }
        if (report && onProgressChanged) onProgressChanged(callbackValue(n));
    }
    // The labels and the drawing are updated whether or not anything was reported.
    updateLabels();
}

void GaugeSliderView::setAllowCallBack(bool allow) {
    bool old = m_allowCallBack;
    m_allowCallBack = allow;
    // Turning callbacks back on reports the current progress once, outside internal actions, so a
    // listener catches up with changes it missed while they were off.
    if (!old && allow && !internalActionsInProgress && onProgressChanged) onProgressChanged(callbackValue(m_progress));
}

double GaugeSliderView::value() const {
    return GaugeMath::valueForProgress(m_progress, m_minValue, m_maxValue);
}

void GaugeSliderView::setValue(double v) {
    // A value that would make the progress undefined (not finite, or an empty range) is dropped:
    // the gauge keeps what it shows.
    auto p = GaugeMath::progressForValue(v, m_minValue, m_maxValue);
    if (!p) return;
    // Unlike the animated form, this has no range check: 150 on 0...100 gives progress 150.
    // Callbacks are turned back on while the internal flag is still up, so even the catch-up
    // report is suppressed, and a plain setValue reports nothing.
    setAllowCallBack(false);
    internalActionsInProgress = true;
    setProgress(*p);
    setAllowCallBack(true);
    internalActionsInProgress = false;
}

void GaugeSliderView::setValue(double v, bool animated) {
    if (!GaugeMath::acceptsValue(v, m_minValue, m_maxValue)) return;
    auto p = GaugeMath::progressForValue(v, m_minValue, m_maxValue);
    if (!p) return;
    if (animated) {
        // The internal flag stays up until the animation's last frame, so neither the intermediate
        // frames nor the end reports anything.
        internalActionsInProgress = true;
        animateProgress(m_progress, *p);
    } else {
        // In singular mode, callbacks stay off after this until something turns them on again, for
        // example the end of a pan.
        if (delegationMode.isSingular()) setAllowCallBack(false);
        setProgress(*p);
    }
}

// ---- animation ----

void GaugeSliderView::animateProgress(double start, double destination) {
    m_startValue = start;
    m_destinationValue = destination;
    // A running animation is stopped first, so only one link drives the progress; the curve is
    // chosen anew from countingMethod each time.
    stopDisplayLink();
    if (delegationMode.isSingular()) setAllowCallBack(false);
    m_timerProgress = 0;
    m_timerTotalTime = kAnimationDuration;
    m_timerLastUpdate = kit::RunLoop::main().now();
    m_progressCounter = GaugeMath::makeProgressCounter(countingMethod);
    std::weak_ptr<kit::View> weak = weak_from_this();
    auto* self = this;
    m_timer = kit::DisplayLink::make([weak, self](kit::DisplayLink&) {
        // The weak pointer is checked before the raw pointer is used, so a frame after the view is
        // gone does nothing.
        if (weak.expired()) return;
        self->updateProgressValue();
    });
    m_timer->setPreferredFramesPerSecond(static_cast<int>(kFramesPerSecond));
    m_timer->add();
}

// A link is never invalidated from inside its own frame: it is paused at once and released on a
// later turn of the main queue.
void GaugeSliderView::stopDisplayLink() {
    if (!m_timer) return;
    auto link = std::move(m_timer);
    link->setPaused(true);
    // The block holds the link until it is invalidated.
    kit::DispatchQueue::main().async([link] { link->invalidate(); });
}

void GaugeSliderView::updateProgressValue() {
    // A frame from a link that is paused but not yet invalidated does nothing.
    if (!m_timer) return;
    double now = kit::RunLoop::main().now();
    // Time is summed from the run loop's clock between frames, so the animation follows real time,
    // not the number of frames.
    m_timerProgress += now - m_timerLastUpdate;
    m_timerLastUpdate = now;
    if (m_timerProgress >= m_timerTotalTime) {
        stopDisplayLink();
        // The time is pinned exactly to the total, so the equality below holds and
        // animatedProgress returns the destination exactly.
        m_timerProgress = m_timerTotalTime;
    }
    bool finished = m_timerProgress == m_timerTotalTime;
    // Callbacks come back before the last setProgress, and the internal flag drops only after it.
    // In singular mode a tap's animation therefore reports the previous frame's progress as the
    // catch-up, then the destination if its integer part differs.
    if (finished) setAllowCallBack(true);
    setProgress(currentAnimatedProgress());
    if (finished) internalActionsInProgress = false;
}

double GaugeSliderView::currentAnimatedProgress() const {
    // Before any animation there is no counter, and the destination stands in for the animated
    // progress.
    if (!m_progressCounter) return m_destinationValue;
    return GaugeMath::animatedProgress(m_startValue, m_destinationValue, m_timerProgress, m_timerTotalTime,
                                       *m_progressCounter);
}

// ---- labels ----

void GaugeSliderView::updateLabels() {
    setNeedsDisplay();
    // This is the value's formula without valueForProgress's finiteness fallback; integerText
    // handles NaN. Example: 0...50 at progress 37 gives 18.5, shown as "18" plus the unit.
    m_unitLabel->setText(integerText(m_minValue + (m_maxValue - m_minValue) * m_progress / 100) + m_unit);
    m_placeholderLabel->setText(m_placeholder);
    auto ticks = GaugeMath::tickValues(m_minValue, m_maxValue);
    for (size_t i = 0; i < 3; ++i) m_unitIndicatorLabels[i]->setText(std::to_string(ticks[i]));
    m_customControlButton->setTitle(m_customControlButtonTitle);
    layoutLabels();
}

void GaugeSliderView::layoutLabels() {
    double W = bounds().width(), H = bounds().height(), tw = m_trackWidth;
    auto fit = [](kit::Label& l) {
        kit::Size size = fittedSize(l);
        // Only the size is set here; each caller then sets the final frame.
        l.setFrame({l.frame().origin, size});
        return size;
    };
    kit::Size u = fit(*m_unitLabel);
    // The unit label is centred and the placeholder sits 4 points below it. The outer ticks sit
    // 2.4 track widths in from the sides at mid height, the right one at the left one's y, and the
    // middle tick sits 2.4 widths below the top.
    m_unitLabel->setFrame({(W - u.width) / 2, (H - u.height) / 2, u.width, u.height});
    kit::Size p = fit(*m_placeholderLabel);
    m_placeholderLabel->setFrame({(W - p.width) / 2, m_unitLabel->frame().maxY() + 4, p.width, p.height});
    kit::Size t0 = fit(*m_unitIndicatorLabels[0]);
    m_unitIndicatorLabels[0]->setFrame({2.4 * tw, (H - t0.height) / 2, t0.width, t0.height});
    kit::Size t1 = fit(*m_unitIndicatorLabels[1]);
    m_unitIndicatorLabels[1]->setFrame({(W - t1.width) / 2, 2.4 * tw, t1.width, t1.height});
    kit::Size t2 = fit(*m_unitIndicatorLabels[2]);
    m_unitIndicatorLabels[2]->setFrame(
        {W - 2.4 * tw - t2.width, m_unitIndicatorLabels[0]->frame().y(), t2.width, t2.height});
    // The icons mirror each other about W/2, 4 points below the end point, and the button spans
    // symmetrically between them. Until the first drawing captures the end point it is (0, 0), so
    // all three sit near the top.
    m_leftIconView->setFrame({W - m_endPoint.x - 24 - tw / 2.5, m_endPoint.y + 4, 24, 24});
    m_rightIconView->setFrame({m_endPoint.x + tw / 2.5, m_endPoint.y + 4, 24, 24});
    double lx = m_leftIconView->frame().x();
    m_customControlButton->setFrame({lx + 48, m_endPoint.y + 4, W - 2 * lx - 96, 28});
}

void GaugeSliderView::layoutSubviews() {
    kit::View::layoutSubviews();
    // The background is cleared on every layout.
    setBackgroundColor(kit::Color::clear());
    updateLabels();
}

// ---- touches ----

bool GaugeSliderView::pointInside(kit::Point pt) const {
    double W = bounds().width(), H = bounds().height();
    double dx = W / 2 - pt.x, dy = H / 2 - pt.y;
    double d2 = dx * dx + dy * dy;
    // Only the ring between W/4 and W/2 from the centre takes touches, with the width used for
    // both radii.
    if (d2 > (W / 2) * (W / 2) || d2 < (W / 4) * (W / 4)) return false;
    // The ring is also cut at H/6 below the end point, which removes its open bottom; before the
    // end point is captured, only points above H/6 count.
    return pt.y < m_endPoint.y + H / 6;
}

double GaugeSliderView::arcDistance(kit::Point pt) const {
    double W = bounds().width();
    kit::Point m = bounds().center();
    double tw = m_trackWidth;
    // atan2 takes x first, so theta is measured from the downward axis toward +x. α = −45 − θ,
    // taken into 0...360, then runs from the lower left, 0, through the left, 45, the top, 135,
    // and the right, 225, to the lower right, 270.
    double theta = std::atan2(pt.x - m.x, pt.y - m.y) * 180 / kPi;
    double alpha = std::fmod(90 - (kScaleStartOffset + theta + 180), 360.0);
    while (alpha < 0) alpha += 360;
    // A touch in the bottom gap past 270 snaps to the start when it is left of the inner track
    // edge, and to 270 otherwise.
    if (alpha > 270 && pt.x < W / 2 - tw) alpha = 0;
    alpha = std::min(alpha, 270.0);
    // The distance runs along the circle of radius W/2 − tw: with W 200, tw 10 and α 45, that is
    // 2π × 90 × 45 / 360 ≈ 70.7.
    double d = 2 * kPi * (W / 2 - tw) * alpha / 360;
    return std::isnan(d) ? 0 : d;
}

void GaugeSliderView::handleGesture(GestureKind kind, kit::GestureState state, kit::Point location) {
    if (!pointInside(location)) return;
    // The progress is the touch's arc distance as a share of the distance to the captured end
    // point, clamped into 0...100, with NaN taken as 0.
    double p = arcDistance(location) / m_totalArcDistance * 100;
    if (p > 100) p = 100;
    if (!(p >= 0)) p = 0;
    switch (kind) {
        case GestureKind::tap:
            animateProgress(m_progress, p);
            break;
        case GestureKind::pan:
            // In singular mode callbacks go off when a pan begins, and at its end the progress is
            // set before they come back on. The catch-up then reports the final position once, and
            // none of the intermediate ones.
            if (state == kit::GestureState::Began && delegationMode.isSingular()) setAllowCallBack(false);
            setProgress(p);
            if (state == kit::GestureState::Ended && delegationMode.isSingular()) setAllowCallBack(true);
            break;
        case GestureKind::other:
            break;
    }
}

void GaugeSliderView::onCustomButton() {
    // Nothing here deactivates the button, so onButtonAction fires only on the change from
    // inactive to active.
    if (m_isCustomControlActive) return;
    setIsCustomControlActive(true);
    if (onButtonAction) onButtonAction();
}

// ---- drawing ----

void GaugeSliderView::drawArc(kit::GraphicsContext& ctx, const ArcStyle& s) {
    double S = side(), tw = m_trackWidth, lw = s.lineWidth;
    // For the track (line width equal to the track width) this is S/2 − tw. For the indicator (1.6
    // tw) it is S/2 − 0.7 tw, further out.
    double radius = S / 2 - lw + (lw - tw) * 1.5;
    kit::Path path = kit::Path::arc(centre(), radius, s.start * kPi, s.end * kPi, kit::ArcDirection::Clockwise);
    // Only the first capturing draw takes the end point, while it is still (0, 0). The arc's first
    // point is mirrored about S/2 and moved in by 1.5 line widths. The scale length and the
    // labels' layout follow from it.
    if (s.capture && m_endPoint.x == 0 && m_endPoint.y == 0 && !path.elements().empty()) {
        kit::Point P = path.elements().front().points[0];
        m_endPoint = {S - P.x - 1.5 * lw, P.y};
        m_totalArcDistance = arcDistance(m_endPoint);
        updateLabels();
    }
    ctx.setStrokeColor(s.color);
    ctx.setLineWidth(lw);
    // The default shadow is set before the style's own, so a style with both ends up with its own.
    // Colour, width and shadow are set before save(), so they stay on the context after this arc;
    // only the dash is restored.
    if (s.defaultShadow) ctx.setShadow({0, 6}, 10, kit::Color::rgb(0, 0, 0, 1.0 / 3));
    if (s.shadowColor) ctx.setShadow(s.shadowOffset, s.shadowBlur, *s.shadowColor);
    ctx.save();
    // The dash is followed by the gap that fills a 12.5-point period: thickness 3 gives 3 on and
    // 9.5 off.
    ctx.setLineDash(0, {s.dashLength, 12.5 - s.dashLength});
    ctx.beginPath();
    ctx.addPath(path);
    ctx.stroke();
    ctx.restore();
}

void GaugeSliderView::drawClockArc(kit::GraphicsContext& ctx, double a, double b) {
    double S = side(), tw = m_trackWidth;
    ctx.setStrokeColor(m_clockPathColor);
    // A thin dotted arc (1 on, 8 off, width 4) inside the track, on radius S/2 − 2 tw + 2.
    ctx.setLineWidth(4);
    ctx.save();
    ctx.setLineDash(0, {1, 8});
    ctx.beginPath();
    ctx.addArc(centre(), S / 2 - 2 * tw + 2, a, b, kit::ArcDirection::Clockwise);
    ctx.stroke();
    ctx.restore();
}

void GaugeSliderView::drawTick(kit::GraphicsContext& ctx, double a) {
    double S = side(), tw = m_trackWidth;
    ctx.setStrokeColor(m_clockPathColor);
    ctx.setLineWidth(12);
    ctx.save();
    // A 0.01-radian arc ending at `a`, stroked 12 wide with a 1-point dash. Its gap depends on the
    // scale length, which is why the static cache's key holds m_totalArcDistance.
    ctx.setLineDash(0, {1, m_totalArcDistance * 0.0625});
    ctx.beginPath();
    ctx.addArc(centre(), S / 2 - 2 * tw - 1.5, a - 0.01, a, kit::ArcDirection::Clockwise);
    ctx.stroke();
    ctx.restore();
}

void GaugeSliderView::drawCenterGlowArc(kit::GraphicsContext& ctx, const YTShadow& shadow, double f) {
    double S = side(), tw = m_trackWidth;
    // Stroked at width 0 in the fill colour at 8% alpha, with the pass's blur as a centred shadow,
    // from the track's start to the fill's end.
    ctx.setStrokeColor(m_fillPathColor.withAlpha(0.08));
    ctx.setLineWidth(0);
    ctx.setShadow({0, 0}, shadow.shadowRadius, shadow.shadowColor);
    ctx.save();
    ctx.clearLineDash();
    ctx.beginPath();
    ctx.addArc(centre(), S / 2 - 1.5 * tw + 16, -1.2 * kPi, f * kPi, kit::ArcDirection::Clockwise);
    ctx.stroke();
    ctx.restore();
}

void GaugeSliderView::drawStaticParts(kit::GraphicsContext& ctx) {
    ArcStyle track;
    track.color = m_blankPathColor;
    track.capture = true;
    track.dashLength = m_thickness;
    track.lineWidth = m_trackWidth;
    // The track is the only arc drawn with capture set, so whichever context draws the static
    // parts first captures the end point.
    drawArc(ctx, track);
    // The four clock arcs leave small gaps around the ticks at −π, −π/2 and 0.
    drawClockArc(ctx, -1.2 * kPi - 0.02, -kPi - 0.04);
    drawClockArc(ctx, -kPi + 0.05, -kPi / 2 - 0.05);
    drawClockArc(ctx, -kPi / 2 + 0.04, -0.04);
    drawClockArc(ctx, 0.06, 0.2 * kPi + 0.03);
    drawTick(ctx, -kPi);
    drawTick(ctx, -kPi / 2);
    drawTick(ctx, 0);
}

// The glow as the passes draw it, arranged for speed: the blurred halos of all passes are drawn
// at a quarter of the device resolution (they are smooth, blur 10 and more) into two pictures —
// the halos of the dashed fill, then the centre-line glows — and only the sharp parts, the dashed
// fill and the faint centre lines, are drawn at full resolution, in the passes' order: halos,
// fills, centre glows, centre lines. The dashed fill is the dashed track up to the fill's end
// (its dashes start where the track's do), so it comes from a cached picture of the whole dashed
// arc, cut at the fill's end along the radius as its butt end is. Only for a list whose dashed
// passes all come first (the meter's); false leaves the drawing to the exact passes.
bool GaugeSliderView::drawFastGlow(kit::GraphicsContext& ctx, double scale, double f) {
    size_t normals = 0;
    while (normals < m_shadowArray.size() && m_shadowArray[normals].shadowType == YTShadowType::normal) ++normals;
    for (size_t i = normals; i < m_shadowArray.size(); ++i)
        if (m_shadowArray[i].shadowType != YTShadowType::center) return false;
    // A progress outside 0...100 draws the fill past the track's ends: the exact passes do that.
    if (!(f >= -1.2 && f <= 0.2)) return false;
    double S = side(), tw = m_trackWidth;
    kit::Size size = bounds().size;
    kit::Rect all{0, 0, size.width, size.height};
    // At device scale 2, the halos are drawn at scale 0.5.
    double lowScale = scale / 4;
    kit::Point c = centre();

    auto& cache = m_fillCache;
    // The dashed-arc pictures are rebuilt only when something they show changes: scale, size, fill
    // colour, track width, thickness, or the number of normal passes, which sets how often the
    // full picture is stroked.
    if (!(cache.full && cache.low && cache.scale == scale && cache.size == size && cache.color == m_fillPathColor &&
          cache.trackWidth == tw && cache.thickness == m_thickness && cache.passes == normals)) {
        cache.full.reset();
        cache.low.reset();
        kit::Path arc = kit::Path::arc(c, S / 2 - tw, -1.2 * kPi, 0.2 * kPi, kit::ArcDirection::Clockwise);
        auto paint = [&](kit::Canvas& canvas, size_t times) {
            kit::GraphicsContext g(canvas);
            g.setStrokeColor(m_fillPathColor);
            g.setLineWidth(tw);
            g.setLineDash(0, {m_thickness, 12.5 - m_thickness});
            for (size_t i = 0; i < times; ++i) {
                g.beginPath();
                g.addPath(arc);
                g.stroke();
            }
        };
        auto full = kit::Canvas::withPointSize(size, scale);
        auto low = kit::Canvas::withPointSize(size, lowScale);
        // Returning here leaves the cache empty, so the next drawing tries again and this one
        // falls back to the exact passes.
        if (!full || !low) return false;
        paint(*full, std::max<size_t>(normals, 1));  // the passes stack their fills
        paint(*low, 1);
        // The painted bounds are measured once per rebuild and later limit the full picture's
        // composite.
        cache.fullBounds = paintedBounds(*full);
        cache.full.emplace(std::move(*full));
        cache.low.emplace(std::move(*low));
        cache.scale = scale;
        cache.size = size;
        cache.color = m_fillPathColor;
        cache.trackWidth = tw;
        cache.thickness = m_thickness;
        cache.passes = normals;
    }
    // The sector from the track's start to the fill's end.
    kit::Path wedge;
    wedge.moveTo(c);
    // A radius of width plus height reaches past every corner from a centre inside the view, so
    // the wedge cuts the arc along the radius at both ends, like the arc's butt end.
    wedge.addArc(c, size.width + size.height, -1.2 * kPi, f * kPi, kit::ArcDirection::Clockwise);
    wedge.close();

    // Content drawn this far to the left, out of the picture, leaves only its shadow inside.
    double away = size.width + 64;
    std::optional<kit::Canvas> low;
    // The shared low canvas is made only when first needed; if it cannot be made, halos returns
    // false.
    auto lowGraphics = [&]() -> std::optional<kit::Canvas>& {
        if (!low) {
            if (auto made = kit::Canvas::withPointSize(size, lowScale)) low.emplace(std::move(*made));
        }
        return low;
    };
    // Passes with the same shadow leave the same picture each time: it is made once and laid down
    // once per pass.
    auto halos = [&](size_t from, size_t to, const std::function<void(kit::GraphicsContext&)>& draw) {
        auto& canvas = lowGraphics();
        if (!canvas) return false;
        for (size_t i = from; i < to;) {
            // A run of passes with equal radius and colour is drawn once and composited once per
            // pass. setGaugeGlow's two 40-point passes in one colour, for example, become one
            // drawing laid down twice.
            size_t same = 1;
            while (i + same < to && m_shadowArray[i + same].shadowRadius == m_shadowArray[i].shadowRadius &&
                   m_shadowArray[i + same].shadowColor == m_shadowArray[i].shadowColor)
                ++same;
            auto draws = [&](kit::GraphicsContext& g) {
                // Shifting the content left by `away` and offsetting its shadow right by the same
                // amount leaves only the shadow on the canvas, exactly where the content would be.
                g.translate(-away, 0);
                g.setShadow({away, 0}, m_shadowArray[i].shadowRadius, m_shadowArray[i].shadowColor);
                draw(g);
            };
            // A single pass draws straight into the shared low canvas.
            if (same == 1) {
                kit::GraphicsContext g(*canvas);
                draws(g);
            } else {
                auto one = kit::Canvas::withPointSize(size, lowScale);
                // Every false return comes before anything is drawn on ctx, so the exact passes
                // can still draw the whole glow.
                if (!one) return false;
                {
                    kit::GraphicsContext g(*one);
                    draws(g);
                }
                kit::GraphicsContext g(*canvas);
                for (size_t k = 0; k < same; ++k) g.drawCanvas(*one, all);
            }
            i += same;
        }
        return true;
    };
    // (The halos cover only part of the picture where the fill is short: the rest is not
    // composited. A margin of a few low pixels covers what the enlarging filter reaches.)
    auto flush = [&] {
        if (!low) return;
        // The margin is 3 low pixels in points (6 points at a low scale of 0.5). The canvas is
        // then dropped, so the next halos start on a fresh one.
        drawCanvasWithin(ctx, *low, all, paintedBounds(*low), 3 / lowScale);
        low.reset();
    };
    // The same radius and span as drawCenterGlowArc.
    kit::Path line = kit::Path::arc(c, S / 2 - 1.5 * tw + 16, -1.2 * kPi, f * kPi, kit::ArcDirection::Clockwise);
    auto strokeLine = [&](kit::GraphicsContext& g) {
        g.setStrokeColor(m_fillPathColor.withAlpha(0.08));
        g.setLineWidth(0);
        g.beginPath();
        g.addPath(line);
        g.stroke();
    };
    // Centre glows in the fill's own colour leave the opaque fill as it is, so they may join the
    // halos under it: one picture to scale up instead of two.
    bool centresUnderFill = true;
    // With no centre passes, this stays true.
    for (size_t i = normals; i < m_shadowArray.size(); ++i)
        centresUnderFill = centresUnderFill && m_shadowArray[i].shadowColor == m_fillPathColor;
    if (normals > 0) {
        // The fill at low resolution, as the halos' shape.
        auto shape = kit::Canvas::withPointSize(size, lowScale);
        if (!shape) return false;
        {
            kit::GraphicsContext g(*shape);
            g.clipToPath(wedge);
            g.drawCanvas(*cache.low, all);
        }
        if (!halos(0, normals, [&](kit::GraphicsContext& g) { g.drawCanvas(*shape, all); })) return false;
        if (centresUnderFill && !halos(normals, m_shadowArray.size(), strokeLine)) return false;
        flush();
        // The sharp fill carries no shadow, whatever the static parts left on the context.
        ctx.clearShadow();
        ctx.save();
        ctx.clipToPath(wedge);
        // Within the part of the dashed arc's pixels that the wedge can reach.
        kit::Rect reach = sectorBounds(c, S / 2 - tw / 2 + 2, -1.2 * kPi, f * kPi).intersection(cache.fullBounds);
        drawCanvasWithin(ctx, *cache.full, all, reach, 0, Within::Rows);
        ctx.restore();
    }
    if (normals < m_shadowArray.size()) {
        // (The fill may already be drawn here: without memory for the glows, the lines go on alone.)
        if (!(normals > 0 && centresUnderFill) && halos(normals, m_shadowArray.size(), strokeLine)) flush();
        ctx.clearShadow();
        ctx.save();
        ctx.clearLineDash();
        // The faint lines stacked once per pass: one line with the stacked opacity.
        double stacked = 1 - std::pow(1 - 0.08, static_cast<double>(m_shadowArray.size() - normals));
        ctx.setStrokeColor(m_fillPathColor.withAlpha(stacked));
        ctx.setLineWidth(0);
        ctx.beginPath();
        ctx.addPath(line);
        ctx.stroke();
        ctx.restore();
    }
    return true;
}

void GaugeSliderView::drawRect(kit::GraphicsContext& ctx, const kit::Rect&) {
    double scale = ctx.deviceScale();
    kit::AffineTransform t = ctx.transform();
    // A coordinate counts as on a device pixel when it is within 1e-6 of a whole pixel.
    auto whole = [scale](double v) { return std::fabs(v * scale - std::round(v * scale)) < 1e-6; };
    // The static parts come from a cached picture when it lands exactly on device pixels (the
    // same picture as drawing them); otherwise they are drawn directly.
    bool pixelAligned =
        t.a == 1 && t.d == 1 && t.b == 0 && t.c == 0 && whole(t.tx) && whole(t.ty) && ctx.shadow().color.a == 0;
    kit::Size size = bounds().size;
    if (pixelAligned && m_endPoint.x == 0 && m_endPoint.y == 0) {
        drawStaticParts(ctx);  // the first drawing captures the end point
    } else if (pixelAligned) {
        auto& c = m_static;
        // The key holds everything the static parts depend on, including the scale length that
        // sets the ticks' dash gap.
        bool valid = c.canvas && c.scale == scale && c.size == size && c.blank == m_blankPathColor &&
                     c.clock == m_clockPathColor && c.trackWidth == m_trackWidth && c.thickness == m_thickness &&
                     c.totalArcDistance == m_totalArcDistance;
        if (!valid) {
            c.canvas.reset();
            auto canvas = kit::Canvas::withPointSize(size, scale);
            // When no canvas can be made, this drawing paints the static parts directly and the
            // cache is tried again next time.
            if (canvas) {
                {
                    kit::GraphicsContext cc(*canvas);
                    drawStaticParts(cc);
                }
                c.bounds = paintedBounds(*canvas);
                c.canvas.emplace(std::move(*canvas));
                c.scale = scale;
                c.size = size;
                c.blank = m_blankPathColor;
                c.clock = m_clockPathColor;
                c.trackWidth = m_trackWidth;
                c.thickness = m_thickness;
                c.totalArcDistance = m_totalArcDistance;
            }
        }
        if (c.canvas)
            drawCanvasWithin(ctx, *c.canvas, {0, 0, size.width, size.height}, c.bounds, 0);
        else
            drawStaticParts(ctx);
    } else {
        drawStaticParts(ctx);
    }

    double f = GaugeMath::fillEnd(m_progress);
    // A non-finite progress leaves only the static parts: no fill and no indicator.
    if (!std::isfinite(f)) return;
    if (m_shadowArray.empty()) {
        // Without glow passes the fill is one plain dashed arc.
        ArcStyle fill;
        fill.color = m_fillPathColor;
        fill.dashLength = m_thickness;
        fill.lineWidth = m_trackWidth;
        fill.end = f;
        drawArc(ctx, fill);
    } else if (pixelAligned && m_fastGlow && drawFastGlow(ctx, scale, f)) {
        // drawn
    } else {
        // The exact passes in list order, used as well when the fast path declines.
        for (const auto& e : m_shadowArray) {
            if (e.shadowType == YTShadowType::normal) {
                ArcStyle glow;
                glow.color = m_fillPathColor;
                glow.shadowColor = e.shadowColor;
                glow.dashLength = m_thickness;
                glow.lineWidth = m_trackWidth;
                glow.end = f;
                glow.shadowBlur = e.shadowRadius;
                drawArc(ctx, glow);
            } else {
                drawCenterGlowArc(ctx, e, f);
            }
        }
    }
    ArcStyle indicator;
    indicator.color = m_indicatorColor;
    indicator.defaultShadow = true;
    indicator.dashLength = 8;
    indicator.lineWidth = 1.6 * m_trackWidth;
    // A 0.01π arc ending at the fill's end, 1.6 track widths wide, with the default shadow. It is
    // drawn last, so it sits on top.
    indicator.start = f - 0.01;
    indicator.end = f;
    drawArc(ctx, indicator);
}

// ---- interface file ----

void GaugeSliderView::setShadowArray(std::vector<YTShadow> shadows) {
    // The fill cache is keyed on the count of normal passes, so a new list with the same count
    // reuses its stroked picture.
    m_shadowArray = std::move(shadows);
    setNeedsDisplay();
}

void GaugeSliderView::setFastGlow(bool fast) {
    // Off, every glow is drawn by the exact passes.
    m_fastGlow = fast;
    setNeedsDisplay();
}

const kit::PropertyTable& GaugeSliderView::propertyTable() {
    using T = kit::PropertyTable;
    using G = GaugeSliderView;
    namespace decode = kit::decode;
    // Makes a setter that stores the image of the given name into the given member.
    auto icon = [](kit::Image::Ptr G::*field) {
        return [field](G& g, const std::string& name) { g.*field = kit::Image::named(name); };
    };
    // Built once, on top of the view's own table. "value" picks the non-animated setValue, so a
    // value set through the table reports nothing.
    static const T table =
        T::extending<G>(kit::View::propertyTable())
            .add("minValue", decode::number, &G::minValue, &G::setMinValue)
            .add("maxValue", decode::number, &G::maxValue, &G::setMaxValue)
            .add("progress", decode::number, &G::progress, &G::setProgress)
            .add("value", decode::number, &G::value, static_cast<void (G::*)(double)>(&G::setValue))
            .add("trackWidth", decode::number, &G::trackWidth, &G::setTrackWidth, T::NotDumped)
            .add("thickness", decode::number, &G::thickness, &G::setThickness, T::NotDumped)
            .add("blankPathColor", decode::color, &G::blankPathColor, &G::setBlankPathColor, T::NotDumped)
            .add("fillPathColor", decode::color, &G::fillPathColor, &G::setFillPathColor, T::NotDumped)
            .add("clockPathColor", decode::color, &G::clockPathColor, &G::setClockPathColor, T::NotDumped)
            .add("indicatorColor", decode::color, &G::indicatorColor, &G::setIndicatorColor, T::NotDumped)
            .add("unitColor", decode::color, &G::unitColor, &G::setUnitColor, T::NotDumped)
            .add("unitIndicatorColor", decode::color, &G::unitIndicatorColor, &G::setUnitIndicatorColor, T::NotDumped)
            .add("placeholderColor", decode::color, &G::placeholderColor, &G::setPlaceholderColor, T::NotDumped)
            .add("customControlColor", decode::color, &G::customControlColor, &G::setCustomControlColor, T::NotDumped)
            .add("unit", decode::string, &G::unit, &G::setUnit, T::NotDumped)
            .add("placeholder", decode::string, &G::placeholder, &G::setPlaceholder)
            .add("customControlButtonTitle", decode::string, &G::customControlButtonTitle,
                 &G::setCustomControlButtonTitle, T::NotDumped)
            .add("customControlButtonVisible", decode::boolean, &G::customControlButtonVisible,
                 &G::setCustomControlButtonVisible, T::NotDumped)
            .add("isCustomControlActive", decode::boolean, &G::isCustomControlActive, &G::setIsCustomControlActive,
                 T::NotDumped)
            .add("unitFont", decode::font, &G::unitFont, &G::setUnitFont, T::NotDumped)
            .add("placeholderFont", decode::font, &G::placeholderFont, &G::setPlaceholderFont, T::NotDumped)
            .add("unitIndicatorFont", decode::font, &G::unitIndicatorFont, &G::setUnitIndicatorFont, T::NotDumped)
            // Stored only: the icon views keep the images given at creation.
            .setOnly("leftIcon", decode::string, icon(&G::leftIcon))
            .setOnly("rightIcon", decode::string, icon(&G::rightIcon))
            .dumpOnly("unitText", [](const G& g) { return kit::Value(g.unitLabel()->text()); })
            .dumpOnly("glow", [](const G& g) { return kit::Value(static_cast<long long>(g.shadowArray().size())); });
    return table;
}

void setGaugeGlow(GaugeSliderView& gauge, const kit::Color& a, const kit::Color& b) {
    std::vector<YTShadow> glow;
    auto add = [&](YTShadowType type, double radius, const kit::Color& c) {
        YTShadow s;
        s.shadowType = type;
        s.shadowRadius = radius;
        s.shadowColor = c;
        glow.push_back(s);
    };
    // Four normal passes (blur 40, 40 and 30 in b, then 20 in a), then four centre passes in a.
    // The normal passes come first, so the fast glow can take this list.
    add(YTShadowType::normal, 40, b);
    add(YTShadowType::normal, 40, b);
    add(YTShadowType::normal, 30, b);
    add(YTShadowType::normal, 20, a);
    add(YTShadowType::center, 10, a);
    add(YTShadowType::center, 30, a);
    add(YTShadowType::center, 30, a);
    add(YTShadowType::center, 30, a);
    gauge.setShadowArray(std::move(glow));
}
