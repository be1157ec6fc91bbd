#include "listen/RecordingButton.h"

#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/gfx/Image.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(RecordingButton);

namespace {

// A round layer over `bounds` in `colour` at depth `z`: the button's disc and each pulse.
void shapeRecordingDisc(kit::ShapeLayer& disc, kit::Color colour, const kit::Rect& bounds, double z) {
    disc.setBackgroundColor(colour);
    disc.setFillColor(kit::Color::clear());
    disc.setFrame(bounds);
    disc.setCornerRadius(bounds.width() / 2);
    disc.setZPosition(z);
}

}  // namespace

const kit::PropertyTable& RecordingButton::propertyTable() {
    static const kit::PropertyTable table =
        kit::PropertyTable::extending<RecordingButton>(kit::Button::propertyTable())
            .add("pulseColor", kit::decode::color, &RecordingButton::pulseColor,
                 [](RecordingButton& b, kit::Color c) { b.pulseColor = c; })
            .add("pulseDuration", kit::decode::number, &RecordingButton::pulseDuration,
                 [](RecordingButton& b, double d) { b.pulseDuration = d; })
            .add("pulseRadius", kit::decode::number, &RecordingButton::pulseRadius,
                 [](RecordingButton& b, double r) { b.pulseRadius = r; })
            .dumpOnly("isAnimating", [](const RecordingButton& b) { return kit::Value(b.isAnimating); });
    return table;
}

RecordingButton::RecordingButton(const kit::Rect& frame) : kit::Button(frame) {
    // The disc keeps the size and colour the button has now.
    m_mainLayer->name = "recordingDisc";
    shapeRecordingDisc(*m_mainLayer, pulseColor, bounds(), -1);
    layer()->addSublayer(m_mainLayer);
}

std::shared_ptr<kit::Animation> RecordingButton::makeAnimationGroup() const {
    auto scale = kit::Animation::basic("transform.scale.xy");
    scale->fromValue = 1;
    scale->toValue = pulseRadius + 1;
    scale->duration = pulseDuration;
    scale->timing = kit::TimingFunction::EaseInEaseOut;
    auto opacity = kit::Animation::keyFrame("opacity");
    opacity->values = {0.8, 0.4, 0};
    opacity->keyTimes = {0, 0.5, 1};
    opacity->duration = pulseDuration;
    opacity->timing = kit::TimingFunction::EaseInEaseOut;
    auto group = kit::Animation::group();
    group->animations = {scale, opacity};
    group->duration = pulseDuration;
    return group;
}

void RecordingButton::setAnimating(bool animating) {
    isAnimating = animating;
    pulse();
}

void RecordingButton::pulse() {
    if (!isAnimating) return;
    if (!m_animationGroup) m_animationGroup = makeAnimationGroup();
    auto pulseLayer = kit::ShapeLayer::make();
    pulseLayer->name = kPulseLayerName;
    shapeRecordingDisc(*pulseLayer, pulseColor, bounds(), -2);
    pulseLayer->setOpacity(0);
    size_t below = 0;
    const auto& subs = layer()->sublayers();
    for (size_t i = 0; i < subs.size(); ++i)
        if (subs[i] == m_mainLayer) below = i;
    layer()->insertSublayer(pulseLayer, below);
    // Each layer runs its own copy of the group (a running animation carries its start time).
    pulseLayer->addAnimation(std::make_shared<kit::Animation>(*m_animationGroup), kPulseKey);
    // The pulse rests invisible once its animation is over: it leaves the tree then.
    std::weak_ptr<kit::Layer> weakPulse = pulseLayer;
    kit::DispatchQueue::main().asyncAfter(m_animationGroup->duration, [weakPulse] {
        if (auto l = weakPulse.lock()) l->removeFromSuperlayer();
    });
    // One chain of steps at a time: a pulse asked for while a step is due starts no second chain.
    if (m_stepPending) return;
    m_stepPending = true;
    auto weak = kit::weakSelf(this);
    kit::DispatchQueue::main().asyncAfter(kPulseInterval, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->m_stepPending = false;
        self->pulse();
    });
}

void RecordingButton::setMicImage(bool active) {
    const char* name = active ? "mic-lg-active" : "mic-lg-inactive";
    setBackgroundImage(kit::Image::named(name), kit::ControlState::Normal);
    imageName = name;
}
