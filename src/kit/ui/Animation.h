#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Clock.h"
#include "kit/core/Value.h"

namespace kit {

enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };

// A layer animation (basic, key-frame or group) as a description; the animation driver applies
// it on the run loop's clock.
class Animation {
public:
    enum class Kind { Basic, KeyFrame, Group };
    Kind kind = Kind::Basic;
    std::string keyPath;  // "opacity", "transform.rotation.z", "strokeEnd", "position.y"...
    std::optional<double> fromValue;
    std::optional<double> toValue;
    std::vector<double> values;                          // key-frame values
    std::vector<double> keyTimes;                        // 0...1, one per value
    std::vector<std::shared_ptr<Animation>> animations;  // group members
    double duration = 0.25;
    double beginTime = 0;    // seconds after being added
    double repeatCount = 0;  // infinity for endless
    bool autoreverses = false;
    bool removedOnCompletion = true;
    TimingFunction timing = TimingFunction::Default;
    std::function<void(bool finished)> completion;

    Date startedAt = 0;  // set when added to a layer

    static std::shared_ptr<Animation> basic(std::string keyPath) {
        auto a = std::make_shared<Animation>();
        a->keyPath = std::move(keyPath);
        return a;
    }
    static std::shared_ptr<Animation> keyFrame(std::string keyPath) {
        auto a = basic(std::move(keyPath));
        a->kind = Kind::KeyFrame;
        return a;
    }
    static std::shared_ptr<Animation> group() {
        auto a = std::make_shared<Animation>();
        a->kind = Kind::Group;
        return a;
    }
    // The animated value at `t` seconds after the start, or nothing once it has ended.
    std::optional<double> valueAt(double t) const;
    bool finishedAt(double t) const;
    double totalDuration() const;
};

double applyTiming(TimingFunction f, double x);

}  // namespace kit
