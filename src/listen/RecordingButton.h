#pragma once
#include <memory>
#include <string>

#include "kit/gfx/Color.h"
#include "kit/ui/Animation.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/widgets/Button.h"

// The round microphone button of the listening screen. While it is told that recording goes on it
// sends out a pulse every half second: a copy of its disc that grows to `pulseRadius` + 1 times its
// size over `pulseDuration` seconds while fading out behind the button. Each pulse leaves the layer
// tree when it has finished, so a button that pulses for long holds no more than the running ones.
class RecordingButton : public kit::Button {
public:
    explicit RecordingButton(const kit::Rect& frame = {});
    std::string className() const override { return "RecordingButton"; }
    KIT_DECLARE_PROPERTIES();

    // The three pulse properties; the disc keeps the colour it was made with, and the first pulse
    // fixes the duration and radius of every later one.
    kit::Color pulseColor = kit::Color::rgb255(0, 122, 255);
    double pulseDuration = 1.0;
    double pulseRadius = 10.0;
    bool isAnimating = false;

    static constexpr double kPulseInterval = 0.5;
    static constexpr const char* kPulseKey = "pulse";
    static constexpr const char* kPulseLayerName = "pulse";

    // The disc behind the button's picture, made with the button.
    const std::shared_ptr<kit::ShapeLayer>& mainLayer() const { return m_mainLayer; }
    // The animations of one pulse, made at the first pulse.
    const std::shared_ptr<kit::Animation>& animationGroup() const { return m_animationGroup; }

    void setAnimating(bool animating);
    // One pulse step: with isAnimating, a pulse starts now and the next step is due in half a second.
    void pulse();
    void setMicImage(bool active);

private:
    std::shared_ptr<kit::Animation> makeAnimationGroup() const;
    std::shared_ptr<kit::ShapeLayer> m_mainLayer = kit::ShapeLayer::make();
    std::shared_ptr<kit::Animation> m_animationGroup;
    bool m_stepPending = false;
};
