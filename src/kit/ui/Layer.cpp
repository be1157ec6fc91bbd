/*
 * Maintains the layer tree and its change tracking. Sublayers are owned through shared pointers,
 * while each child keeps a raw back-pointer to its superlayer. Every change goes through
 * markDirty(), which flags the layer and raises generations upward. Layers with animations are
 * also kept in a process-wide set, so the animation driver need not walk trees. The file also
 * holds the timing curves and the sampling of Animation values. The mutating methods assert the
 * main thread.
 */
#include "kit/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/core/MainThread.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Animation.h"
#include "kit/ui/View.h"

namespace kit {

namespace {
std::unordered_set<Layer*>& animatedLayers() {
    // Allocated and never freed, so Layer destructors can still erase from it at any point of
    // process exit.
    static auto* layers = new std::unordered_set<Layer*>();  // main thread only; lives for the process
    return *layers;
}
}  // namespace

const std::unordered_set<Layer*>& Layer::layersWithAnimations() {
    return animatedLayers();
}

Layer::~Layer() {
    // Children can outlive this layer through other shared pointers, so their back-pointers are
    // cleared rather than left dangling.
    for (auto& l : m_sublayers) l->m_superlayer = nullptr;
    if (!m_animations.empty()) animatedLayers().erase(this);
}

void Layer::setFrame(const Rect& r) {
    KIT_ASSERT_MAIN_THREAD();
    if (m_frame == r) return;
    // Only a size change needs new layout and drawing; a pure move just marks the layer changed.
    bool resized = m_frame.size != r.size;
    m_frame = r;
    if (resized) {
        m_needsLayout = true;
        m_needsDisplay = true;
    }
    markDirty();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    KIT_ASSERT_MAIN_THREAD();
    insertSublayer(std::move(layer), m_sublayers.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    KIT_ASSERT_MAIN_THREAD();
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    layer->removeFromSuperlayer();
    // An index past the end appends. If the layer was already a child here, it has just been
    // removed, so the index counts positions in the shortened list.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<long>(index), layer);
    layer->m_superlayer = this;
    markDirty();
}

void Layer::removeFromSuperlayer() {
    KIT_ASSERT_MAIN_THREAD();
    auto* super = m_superlayer;
    if (!super) return;
    // Erasing from the parent's list may drop the last owner; this reference keeps the layer alive
    // until the method returns.
    auto keep = shared_from_this();
    auto& subs = super->m_sublayers;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [this](auto& l) { return l.get() == this; }), subs.end());
    m_superlayer = nullptr;
    super->markDirty();
}

void Layer::removeAllSublayers() {
    KIT_ASSERT_MAIN_THREAD();
    // The list is moved out first, so the back-pointers are cleared on a local copy; the children
    // are released when it goes out of scope.
    auto subs = std::move(m_sublayers);
    m_sublayers.clear();
    for (auto& l : subs) l->m_superlayer = nullptr;
    markDirty();
}

void Layer::layoutIfNeeded() {
    KIT_ASSERT_MAIN_THREAD();
    if (m_needsLayout) {
        m_needsLayout = false;
        layoutSublayers();
    }
}

void Layer::setNeedsDisplay() {
    KIT_ASSERT_MAIN_THREAD();
    m_needsDisplay = true;
    markDirty();
}

void Layer::markDirty() {
    KIT_ASSERT_MAIN_THREAD();
    m_dirty = true;
    ++m_generation;
    // Raises the generation of each ancestor, stopping at the first hidden one, which is not
    // raised.
    for (Layer* l = m_superlayer; l && !l->m_hidden; l = l->m_superlayer) ++l->m_generation;
}

void Layer::addAnimation(std::shared_ptr<Animation> animation, const std::string& key) {
    KIT_ASSERT_MAIN_THREAD();
    if (!animation) return;
    // startedAt is absolute run-loop time: now plus the animation's beginTime delay.
    animation->startedAt = RunLoop::main().now() + animation->beginTime;
    auto it = m_animations.find(key);
    // A different animation replaced under the same key gets completion(false). Adding the same
    // object again does not call it.
    if (it != m_animations.end() && it->second != animation && it->second->completion) it->second->completion(false);
    m_animations[key] = std::move(animation);
    animatedLayers().insert(this);
    markDirty();
}

void Layer::removeAnimation(const std::string& key) {
    KIT_ASSERT_MAIN_THREAD();
    auto it = m_animations.find(key);
    if (it == m_animations.end()) return;
    auto a = it->second;
    m_animations.erase(it);
    // Leaves the global set before the completion runs, so a completion that adds a new animation
    // registers the layer again.
    if (m_animations.empty()) animatedLayers().erase(this);
    if (a->completion) a->completion(false);
    markDirty();
}

void Layer::removeAllAnimations() {
    KIT_ASSERT_MAIN_THREAD();
    auto all = std::move(m_animations);
    m_animations.clear();
    animatedLayers().erase(this);
    // Completions run only after the map and the set are cleared, so none of them sees the old
    // animations still attached.
    for (auto& [k, a] : all)
        if (a->completion) a->completion(false);
    markDirty();
}

std::shared_ptr<Animation> Layer::animation(const std::string& key) const {
    auto it = m_animations.find(key);
    return it == m_animations.end() ? nullptr : it->second;
}

// ---- animations ----

double applyTiming(TimingFunction f, double x) {
    // Input is clamped to 0–1. Default uses the same smoothstep as EaseInEaseOut: x 0.25 gives
    // 0.15625.
    x = std::clamp(x, 0.0, 1.0);
    switch (f) {
        case TimingFunction::Linear:
            return x;
        case TimingFunction::EaseIn:
            return x * x;
        case TimingFunction::EaseOut:
            return 1 - (1 - x) * (1 - x);
        case TimingFunction::EaseInEaseOut:
        case TimingFunction::Default:
            return x * x * (3 - 2 * x);
    }
    return x;
}

double Animation::totalDuration() const {
    // A group's duration is not scaled by autoreverse or repeatCount.
    if (kind == Kind::Group) return duration;
    double one = duration * (autoreverses ? 2 : 1);
    if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
    // A repeatCount below 1, including 0, counts as one pass. Duration 2 with autoreverses and
    // repeatCount 3 gives 2 × 2 × 3 = 12.
    return one * std::max(1.0, repeatCount);
}

bool Animation::finishedAt(double t) const {
    return t >= totalDuration();
}

std::optional<double> Animation::valueAt(double t) const {
    // No value before the start, with a non-positive duration, or once the total duration has
    // passed.
    if (t < 0 || duration <= 0) return std::nullopt;
    if (finishedAt(t)) return std::nullopt;
    double cycle = duration * (autoreverses ? 2 : 1);
    double local = std::fmod(t, cycle);
    double x = local / duration;
    // The reverse half runs backwards. With duration 1 and autoreverses, t 1.5 gives local 1.5,
    // and x becomes 2 − 1.5 = 0.5.
    if (x > 1) x = 2 - x;
    x = applyTiming(timing, x);
    if (kind == Kind::KeyFrame) {
        if (values.empty()) return std::nullopt;
        if (values.size() == 1) return values[0];
        std::vector<double> times = keyTimes;
        // If keyTimes is missing or mismatched in size, the times are spread evenly: three values
        // get 0, 0.5 and 1.
        if (times.size() != values.size()) {
            times.clear();
            for (size_t i = 0; i < values.size(); ++i) times.push_back(double(i) / double(values.size() - 1));
        }
        for (size_t i = 1; i < values.size(); ++i) {
            if (x <= times[i]) {
                double span = times[i] - times[i - 1];
                // Two equal key times jump straight to the later value.
                double f = span > 0 ? (x - times[i - 1]) / span : 1;
                return values[i - 1] + (values[i] - values[i - 1]) * f;
            }
        }
        return values.back();
    }
    // A missing fromValue is 0; a missing toValue equals from, which holds the value constant.
    double from = fromValue.value_or(0), to = toValue.value_or(from);
    return from + (to - from) * x;
}

}  // namespace kit
