/*
 * Implements the shutter button: a ring drawn in drawRect, plus an inner shape on its own shape
 * layer whose geometry and fill are tweened by hand. Touch handlers flip the selected state and
 * choose a target colour. setSelected and the colour change start tweens. step() advances them on
 * each display-link frame and writes the current shape and fill to the layer through apply().
 * Geometry setters rebuild the layer, and propertyTable exposes the settings by name to the
 * interface-file decoder.
 */
#include "camera/CameraButton.h"

#include "kit/core/RunLoop.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Storyboard.h"
#include "ui/Helpers.h"

KIT_REGISTER_VIEW(CameraButton);

namespace {

// Linear blend of each rect component and the radius: t=0 gives a, t=1 gives b. For example,
// widths 60 and 30 at t=0.5 give 45.
CameraButton::Shape lerpShape(const CameraButton::Shape& a, const CameraButton::Shape& b, double t) {
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return {{mix(a.rect.x(), b.rect.x()), mix(a.rect.y(), b.rect.y()), mix(a.rect.width(), b.rect.width()),
             mix(a.rect.height(), b.rect.height())},
            mix(a.cornerRadius, b.cornerRadius)};
}

// Tween start times and step() read the same clock, so elapsed time stays consistent between them.
double now() {
    return kit::RunLoop::main().clock().now();
}

}  // namespace

CameraButton::CameraButton(const kit::Rect& frame) : kit::Button(frame) {
    commonInit();
}

// The link's callback captures this, so it is stopped before the button goes away.
CameraButton::~CameraButton() {
    if (m_link) m_link->invalidate();
}

kit::Color CameraButton::fillColor(bool isVideo) {
    return isVideo ? kit::Color::rgb(1, 0, 0) : UIColorFromHexString("A63E48");
}

void CameraButton::commonInit() {
    setupPathLayer();
    setTitle("", kit::ControlState::Normal);
    setTintColor(kit::Color::clear());
    addAction(kit::ControlEvent::TouchUpInside, [this](kit::View*) { touchUpInside(); });
    addAction(kit::ControlEvent::TouchDown, [this](kit::View*) { touchDown(); });
    // A drag out of the button is handled as a cancel.
    addAction(kit::ControlEvent::TouchDragExit, [this](kit::View*) { touchCancel(); });
}

void CameraButton::setupPathLayer() {
    // Drops any running tween and rebuilds the layer at the current state's shape and colour, so a
    // geometry change snaps instead of animating. Removing the layer before adding it keeps a
    // single copy in the button's layer.
    m_shapeTween.active = m_fillTween.active = false;
    m_pathLayer->removeAllAnimations();
    m_pathLayer->removeFromSuperlayer();
    m_shape = currentShapePath();
    m_fill = typeFillColor();
    m_pathLayer->setFrame(bounds());
    apply();
    layer()->addSublayer(m_pathLayer);
}

void CameraButton::apply() {
    m_pathLayer->setPath(kit::Path::roundedRect(m_shape.rect, m_shape.cornerRadius));
    m_pathLayer->setStrokeColor(kit::Color::clear());
    m_pathLayer->setFillColor(m_fill);
}

// Unselected: a rect inset by the large offset on every side, with radius half its width (a circle
// when bounds are square). A 100-point button with offset 8 gives (8,8,84,84), radius 42.
CameraButton::Shape CameraButton::currentShapePath() const {
    if (isSelected()) return selectedShapePath();
    const double w = bounds().width(), h = bounds().height(), o = m_innerLargeCircleOffset;
    kit::Rect r{o, o, w - 2 * o, h - 2 * o};
    return {r, r.width() / 2};
}

// For video, a 100-point button gives (25,25,50,50) with corner radius 8. For photo, the small
// offset 13 gives (13,13,74,74), radius 37.
CameraButton::Shape CameraButton::selectedShapePath() const {
    const double w = bounds().width(), h = bounds().height();
    if (m_type == CameraButtonType::video) {
        double o = m_innerSquare + m_innerLargeCircleOffset;
        return {{o, o, w / 2, h / 2}, m_squareCornerRadius};
    }
    const double s = m_innerSmallCircleOffset;
    kit::Rect r{s, s, w - 2 * s, h - 2 * s};
    return {r, r.width() / 2};
}

// A 100-point button with offset 3 gives a 94-point ellipse; the stroke of ringLineWidth is
// centred on it.
kit::Rect CameraButton::ringRect() const {
    return {m_ringOffset, m_ringOffset, bounds().width() - 2 * m_ringOffset, bounds().height() - 2 * m_ringOffset};
}

void CameraButton::drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) {
    kit::Button::drawRect(ctx, rect);
    ctx.beginPath();
    ctx.addEllipse(ringRect());
    ctx.setLineWidth(m_ringLineWidth);
    ctx.setStrokeColor(m_ringColor);
    ctx.stroke();
}

// While a shape tween runs, step() owns m_shape; otherwise the shape is recomputed for the new
// bounds at once.
void CameraButton::setFrame(const kit::Rect& frame) {
    kit::Button::setFrame(frame);
    m_pathLayer->setFrame(bounds());
    if (!m_shapeTween.active) {
        m_shape = currentShapePath();
        apply();
    }
}

// Each generated setter stores the value and then runs the follow-up: ring settings only redraw,
// while inner-shape settings rebuild the path layer.
#define CAMERA_BUTTON_SETTER(Name, member, after) \
    void CameraButton::Name(double v) {           \
        member = v;                               \
        after;                                    \
    }
CAMERA_BUTTON_SETTER(setRingOffset, m_ringOffset, setNeedsDisplay())
CAMERA_BUTTON_SETTER(setRingLineWidth, m_ringLineWidth, setNeedsDisplay())
CAMERA_BUTTON_SETTER(setInnerLargeCircleOffset, m_innerLargeCircleOffset, setupPathLayer())
CAMERA_BUTTON_SETTER(setInnerSmallCircleOffset, m_innerSmallCircleOffset, setupPathLayer())
CAMERA_BUTTON_SETTER(setInnerSquare, m_innerSquare, setupPathLayer())
CAMERA_BUTTON_SETTER(setSquareCornerRadius, m_squareCornerRadius, setupPathLayer())
#undef CAMERA_BUTTON_SETTER

void CameraButton::setRingColor(const kit::Color& c) {
    m_ringColor = c;
    setNeedsDisplay();
}

// Stops a colour tween and snaps to the type's fill; the shape is not recomputed here.
void CameraButton::setType(CameraButtonType t) {
    m_type = t;
    m_fillTween.active = false;
    m_fill = typeFillColor();
    apply();
}

void CameraButton::setSelected(bool selected) {
    kit::Button::setSelected(selected);
    animateShape(currentShapePath());
}

// Photo toggles on press and again on release, so a tap shows the small circle and ends in the
// state it began in. Video toggles only on release, in touchUpInside.
void CameraButton::touchDown() {
    animateColor(m_type == CameraButtonType::video ? kit::Color::rgb(1, 0, 0) : kit::Color::whiteColor());
    if (m_type == CameraButtonType::photo) setSelected(!isSelected());
}

void CameraButton::touchUpInside() {
    animateColor(typeFillColor());
    setSelected(!isSelected());
}

void CameraButton::touchCancel() {
    setSelected(!isSelected());
    animateColor(typeFillColor());
}

// Starts from the shape as shown now, so a retarget mid-tween continues from where it is instead
// of jumping; animateColor does the same for the fill.
void CameraButton::animateShape(Shape to) {
    m_shapeFrom = m_shape;
    m_shapeTo = to;
    m_shapeTween = {true, now()};
    step();
}

void CameraButton::animateColor(kit::Color to) {
    m_fillFrom = m_fill;
    m_fillTo = to;
    m_fillTween = {true, now()};
    step();
}

// One frame of the running animations; the display link runs only while one is active.
void CameraButton::step() {
    // x is the fraction of animateDuration elapsed: 0.15 s into a 0.3 s tween gives 0.5, which is
    // then eased. At x >= 1 the tween ends, and a zero duration ends it at once. Negative elapsed
    // time is clamped to 0.
    const double t = now();
    auto progress = [&](Tween& tw) {
        double x = animateDuration > 0 ? (t - tw.start) / animateDuration : 1;
        if (x >= 1) {
            tw.active = false;
            return 1.0;
        }
        return kit::applyTiming(kit::TimingFunction::EaseInEaseOut, std::max(0.0, x));
    };
    if (m_shapeTween.active) {
        double p = progress(m_shapeTween);
        // progress may have just cleared active, hence the re-check: a finished tween writes the
        // exact target.
        m_shape = m_shapeTween.active ? lerpShape(m_shapeFrom, m_shapeTo, p) : m_shapeTo;
    }
    if (m_fillTween.active) {
        double p = progress(m_fillTween);
        m_fill = m_fillTween.active ? kit::Color::lerp(m_fillFrom, m_fillTo, p) : m_fillTo;
    }
    apply();
    bool running = m_shapeTween.active || m_fillTween.active;
    // The link is made on the first frame that has an active tween and torn down when both finish,
    // so an idle button does no per-frame work.
    if (running && !m_link) {
        m_link = kit::DisplayLink::make([this](kit::DisplayLink&) { step(); });
        m_link->add();
    } else if (!running && m_link) {
        m_link->invalidate();
        m_link.reset();
    }
}

namespace {
// The names the type property accepts when decoded.
const kit::decode::EnumTable<CameraButtonType> kTypeNames{{"photo", CameraButtonType::photo},
                                                          {"video", CameraButtonType::video}};
}  // namespace

const kit::PropertyTable& CameraButton::propertyTable() {
    using T = kit::PropertyTable;
    using B = CameraButton;
    namespace decode = kit::decode;
    // Built once, on first call, on top of Button's table. The ring and geometry entries are
    // marked NotDumped; "selected" is dumped only and never decoded.
    static const T table =
        T::extending<B>(kit::Button::propertyTable())
            .add("ringOffset", decode::number, &B::ringOffset, &B::setRingOffset, T::NotDumped)
            .add("ringLineWidth", decode::number, &B::ringLineWidth, &B::setRingLineWidth, T::NotDumped)
            .add("ringColor", decode::color, &B::ringColor, &B::setRingColor, T::NotDumped)
            .add("innerLargeCircleOffset", decode::number, &B::innerLargeCircleOffset, &B::setInnerLargeCircleOffset,
                 T::NotDumped)
            .add("innerSmallCircleOffset", decode::number, &B::innerSmallCircleOffset, &B::setInnerSmallCircleOffset,
                 T::NotDumped)
            .add("innerSquare", decode::number, &B::innerSquare, &B::setInnerSquare, T::NotDumped)
            .add("squareCornerRadius", decode::number, &B::squareCornerRadius, &B::setSquareCornerRadius, T::NotDumped)
            .add("type", kTypeNames, &B::type, &B::setType)
            .dumpOnly("selected", [](const B& b) { return kit::Value(b.isSelected()); });
    return table;
}
