#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/widgets/Control.h"
#include "kit/ui/widgets/Label.h"
#include "ui/RoundLayer.h"

// A two-choice control: a left and a right text side by side and a capsule thumb over the chosen
// half. A tap on the other half or a drag of the thumb changes the choice; every assignment of
// rightSelected (by code, by the interface file or by a touch, also to the same value) sends
// value-changed.
//
// Interface-file properties: "leftText", "rightText", "rightSelected", "disabledColor",
// "backColor", "tintColor".
class Switch : public kit::Control {
public:
    explicit Switch(const kit::Rect& frame = {});
    std::string className() const override { return "Switch"; }

    std::shared_ptr<RoundLayer> backgroundLayer;
    std::shared_ptr<RoundLayer> switchLayer;
    std::optional<kit::Point> previousPoint;
    std::optional<kit::Point> switchLayerLeftPosition;
    std::optional<kit::Point> switchLayerRightPosition;
    std::shared_ptr<kit::Label> leftLabel;
    std::shared_ptr<kit::Label> rightLabel;
    bool touchBegan = false;
    bool touchBeganInSwitchLayer = false;
    bool touchMoved = false;

    std::optional<std::string> leftText() const;
    void setLeftText(const std::optional<std::string>& text);
    std::optional<std::string> rightText() const;
    void setRightText(const std::optional<std::string>& text);
    bool rightSelected() const { return m_rightSelected; }
    // The value-change step: store, place the thumb (once laid out), recolour, send value-changed.
    void setRightSelected(bool value);
    kit::Color disabledColor() const { return m_disabledColor; }
    void setDisabledColor(const kit::Color& c);
    std::optional<kit::Color> backColor() const { return m_backColor; }
    void setBackColor(const kit::Color& c);
    // Sets the view's tint, the thumb's border and the label colours.
    void setTintColor(const kit::Color& c) override;

    // The thumb's centre (its layer's position).
    kit::Point thumbPosition() const { return switchLayer->frame().center(); }

    void setUpLayers();
    void updateLabelColors();

    void layoutSubviews() override;
    kit::Size intrinsicContentSize() const override;
    kit::Size sizeThatFits(kit::Size size) const override;
    void touchesBegan(const std::vector<kit::Touch>& touches, const kit::Event& e) override;
    void touchesMoved(const std::vector<kit::Touch>& touches, const kit::Event& e) override;
    void touchesEnded(const std::vector<kit::Touch>& touches, const kit::Event& e) override;
    void touchesCancelled(const std::vector<kit::Touch>& touches, const kit::Event& e) override;
    KIT_DECLARE_PROPERTIES()

private:
    void setThumbPosition(kit::Point p);
    void layoutLayers();
    bool m_rightSelected = false;
    kit::Color m_disabledColor = kit::Color::lightGray();
    std::optional<kit::Color> m_backColor;
};
