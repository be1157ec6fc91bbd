/*
 * Implements a two-choice switch built from a background capsule layer, a capsule thumb layer and
 * two half-width labels. Layout sizes the thumb to half the width and records the thumb centres
 * for the left and right choices. Every other move of the thumb snaps to one of those recorded
 * centres. Touch handlers either drag the thumb or treat a lift outside it as a tap, then commit
 * through setRightSelected. That setter stores the choice, snaps the thumb, recolours the labels
 * and sends value-changed. The property table exposes the texts, the choice and the colours to
 * interface files.
 */
#include "ui/Switch.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(Switch);

// The layers and labels must exist before setUpLayers adds and colours them.
Switch::Switch(const kit::Rect& frame) : kit::Control(frame) {
    backgroundLayer = RoundLayer::make();
    switchLayer = RoundLayer::make();
    leftLabel = kit::View::create<kit::Label>();
    leftLabel->setTextAlignment(kit::TextAlignment::Center);
    rightLabel = kit::View::create<kit::Label>();
    rightLabel->setTextAlignment(kit::TextAlignment::Center);
    setUpLayers();
}

void Switch::setUpLayers() {
    backgroundLayer->setBackgroundColor(kit::Color::whiteColor());
    // The background's border follows the disabled colour, and the thumb's border follows the
    // tint.
    backgroundLayer->setBorderColor(m_disabledColor);
    backgroundLayer->setBorderWidth(1);
    layer()->addSublayer(backgroundLayer);
    switchLayer->setBorderColor(tintColor());
    switchLayer->setBorderWidth(1);
    layer()->addSublayer(switchLayer);
    addSubview(leftLabel);
    addSubview(rightLabel);
    // Colours the labels for the initial choice, which is the left side.
    updateLabelColors();
}

void Switch::updateLabelColors() {
    // The chosen side's text takes the tint, and the other side takes the disabled colour.
    if (m_rightSelected) {
        leftLabel->setTextColor(m_disabledColor);
        rightLabel->setTextColor(tintColor());
    } else {
        leftLabel->setTextColor(tintColor());
        rightLabel->setTextColor(m_disabledColor);
    }
}

std::optional<std::string> Switch::leftText() const {
    return leftLabel->text();
}
std::optional<std::string> Switch::rightText() const {
    return rightLabel->text();
}

void Switch::setLeftText(const std::optional<std::string>& text) {
    // None is stored as empty text. setNeedsLayout lets the size and layout follow the new text.
    leftLabel->setText(text.value_or(""));
    setNeedsLayout();
}

void Switch::setRightText(const std::optional<std::string>& text) {
    rightLabel->setText(text.value_or(""));
    setNeedsLayout();
}

void Switch::setRightSelected(bool value) {
    m_rightSelected = value;
    // Before the first layout the centres are unset. layoutLayers places the thumb later from
    // m_rightSelected.
    if (switchLayerLeftPosition && switchLayerRightPosition)
        setThumbPosition(m_rightSelected ? *switchLayerRightPosition : *switchLayerLeftPosition);
    updateLabelColors();
    // Sent even when the value is unchanged.
    sendActions(kit::ControlEvent::ValueChanged);
}

void Switch::setDisabledColor(const kit::Color& c) {
    m_disabledColor = c;
    backgroundLayer->setBorderColor(c);
    updateLabelColors();
}

void Switch::setBackColor(const kit::Color& c) {
    m_backColor = c;
    // backColor stays none until set, while the layer starts out white from setUpLayers.
    backgroundLayer->setBackgroundColor(c);
}

void Switch::setTintColor(const kit::Color& c) {
    kit::View::setTintColor(c);
    switchLayer->setBorderColor(c);
    updateLabelColors();
}

void Switch::setThumbPosition(kit::Point p) {
    kit::Rect f = switchLayer->frame();
    // p is the thumb's centre, and its size is kept. A 50×30 thumb moved to (75, 15) gets origin
    // (50, 0).
    switchLayer->setFrame({p.x - f.width() / 2, p.y - f.height() / 2, f.width(), f.height()});
}

void Switch::layoutSubviews() {
    kit::Control::layoutSubviews();
    kit::Rect b = bounds();
    // Each label covers exactly half the width, so the thumb over a half covers one label.
    leftLabel->setFrame({0, 0, b.width() / 2, b.height()});
    rightLabel->setFrame({b.width() / 2, 0, b.width() / 2, b.height()});
    layoutLayers();
}

void Switch::layoutLayers() {
    kit::Rect lb = layer()->bounds();
    backgroundLayer->setFrame(lb);
    // Forces RoundLayer to recompute its corner radius from the new height right away.
    backgroundLayer->layoutIfNeeded();
    double thumbWidth = lb.width() / 2;
    kit::Point c{lb.width() / 2, lb.height() / 2};
    // For bounds of 100×30: the thumb is 50 wide, c is (50, 15), and the thumb starts at x 25 to
    // 75.
    switchLayer->setFrame({c.x - thumbWidth / 2, 0, thumbWidth, lb.height()});
    switchLayer->layoutIfNeeded();
    switchLayerLeftPosition = kit::Point{c.x - thumbWidth / 2, c.y};
    // With those numbers the left centre is (25, 15) and the right centre is (75, 15), each
    // covering one half.
    switchLayerRightPosition = kit::Point{c.x - thumbWidth / 2 + thumbWidth, c.y};
    touchBegan = false;
    // A layout during a touch clears the gesture. touchesEnded then returns early and the choice
    // does not change.
    touchBeganInSwitchLayer = false;
    touchMoved = false;
    previousPoint.reset();
    // Snaps the thumb to the current choice, since a size change invalidates its old frame.
    setThumbPosition(m_rightSelected ? *switchLayerRightPosition : *switchLayerLeftPosition);
}

kit::Size Switch::intrinsicContentSize() const {
    kit::Size l = leftLabel->intrinsicContentSize(), r = rightLabel->intrinsicContentSize();
    double h = std::max(l.height, r.height);
    // Twice the wider label plus 1.5 times the taller height. Labels of 40×20 and 30×18 give
    // 110×20.
    return {2 * std::max(l.width, r.width) + 1.5 * h, h};
}

kit::Size Switch::sizeThatFits(kit::Size size) const {
    // The inverse of the intrinsic size: each label gets half of what remains after 1.5 times the
    // height. A size of 110×20 gives each label 40×20.
    kit::Size each{(size.width - 1.5 * size.height) / 2, size.height};
    kit::Size l = leftLabel->sizeThatFits(each), r = rightLabel->sizeThatFits(each);
    double h = std::max(l.height, r.height);
    return {2 * std::max(l.width, r.width) + 1.5 * h, h};
}

void Switch::touchesBegan(const std::vector<kit::Touch>& touches, const kit::Event& e) {
    kit::Control::touchesBegan(touches, e);
    // Only the first touch is followed.
    if (touches.empty()) return;
    touchBegan = true;
    kit::Point p = touches[0].locationIn(this);
    previousPoint = p;
    // Decides whether later moves drag the thumb or the gesture counts as a tap.
    touchBeganInSwitchLayer = switchLayer->frame().contains(p);
}

void Switch::touchesMoved(const std::vector<kit::Touch>& touches, const kit::Event& e) {
    kit::Control::touchesMoved(touches, e);
    if (touches.empty()) return;
    // Set for any move, including a move outside the thumb, which still ends as a tap.
    touchMoved = true;
    if (!touchBeganInSwitchLayer || !previousPoint) return;
    kit::Point p = touches[0].locationIn(this);
    kit::Point t = thumbPosition();
    double half = switchLayer->frame().width() / 2;
    // Moves by the finger's change since the last event, so the grab offset is kept. The centre is
    // clamped so the thumb stays inside the control: with width 100 and thumb width 50, x stays in
    // 25 to 75.
    double x = std::clamp(t.x + (p.x - previousPoint->x), half, layer()->bounds().width() - half);
    setThumbPosition({x, t.y});
    previousPoint = p;
}

void Switch::touchesEnded(const std::vector<kit::Touch>& touches, const kit::Event& e) {
    kit::Control::touchesEnded(touches, e);
    if (!touchBegan || touches.empty()) return;
    previousPoint.reset();
    if (touchBeganInSwitchLayer && touchMoved) {
        if (switchLayerLeftPosition && switchLayerRightPosition) {
            double x = thumbPosition().x;
            // The nearer centre wins. At exactly midway (x = 50) the strict comparison picks left.
            bool right = std::abs(x - switchLayerRightPosition->x) < std::abs(x - switchLayerLeftPosition->x);
            // setRightSelected snaps the thumb from wherever it was dropped.
            setRightSelected(right);
        }
    } else if (!touchBeganInSwitchLayer) {
        kit::Point p = touches[0].locationIn(this);
        if (bounds().contains(p) && !switchLayer->frame().contains(p)) setRightSelected(!m_rightSelected);
    }
    touchBegan = false;
    touchBeganInSwitchLayer = false;
    touchMoved = false;
}

void Switch::touchesCancelled(const std::vector<kit::Touch>& touches, const kit::Event& e) {
    kit::Control::touchesCancelled(touches, e);
    // Cancelling snaps the thumb back without changing the choice or sending an event.
    previousPoint.reset();
    if (switchLayerLeftPosition && switchLayerRightPosition)
        setThumbPosition(m_rightSelected ? *switchLayerRightPosition : *switchLayerLeftPosition);
    touchBegan = false;
    touchBeganInSwitchLayer = false;
    touchMoved = false;
}

namespace {
// A choice's text, or null for none.
kit::Result<std::optional<std::string>> optionalText(const kit::Value& v) {
    // A null value clears the text. A non-string value passes its decode error on.
    if (v.isNull()) return std::optional<std::string>();
    auto text = kit::decode::string(v);
    if (!text) return text.error();
    return std::optional<std::string>(*text);
}
}  // namespace

// The tint comes from the view's own "tintColor", whose setter this class overrides.
const kit::PropertyTable& Switch::propertyTable() {
    using T = kit::PropertyTable;
    // Built once, extending Control's table. The text getters read the labels directly.
    static const T table =
        T::extending<Switch>(kit::Control::propertyTable())
            .add(
                "leftText", optionalText, [](const Switch& s) { return s.leftLabel->text(); }, &Switch::setLeftText)
            .add(
                "rightText", optionalText, [](const Switch& s) { return s.rightLabel->text(); }, &Switch::setRightText)
            .add("rightSelected", kit::decode::boolean, &Switch::rightSelected, &Switch::setRightSelected)
            .add("disabledColor", kit::decode::color, &Switch::disabledColor, &Switch::setDisabledColor, T::NotDumped)
            .add("backColor", kit::decode::color, &Switch::backColor, &Switch::setBackColor, T::NotDumped);
    return table;
}
