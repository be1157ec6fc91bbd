#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "kit/core/Geometry.h"

// One cell of the pose model's output grid (row from the top, column from the left).
struct PoseNetCell {
    int64_t yIndex = 0;
    int64_t xIndex = 0;
    friend bool operator==(const PoseNetCell&, const PoseNetCell&) = default;
};

// A body joint as the pose builders find it. Joints are shared by reference: a pose holds joint
// objects and the builders update them in place.
class Joint {
public:
    // The raw value is the joint's channel in the model's heatmap and offset arrays.
    enum class Name : int {
        nose = 0,
        leftEye,
        rightEye,
        leftEar,
        rightEar,
        leftShoulder,
        rightShoulder,
        leftElbow,
        rightElbow,
        leftWrist,
        rightWrist,
        leftHip,
        rightHip,
        leftKnee,
        rightKnee,
        leftAnkle,
        rightAnkle,
    };
    static constexpr int numberOfJoints = 17;
    using Ptr = std::shared_ptr<Joint>;

    // Every name, in raw-value order.
    static const std::array<Name, numberOfJoints>& allNames();
    static std::optional<Name> nameFromRawValue(int64_t raw);
    static int rawValue(Name n) { return static_cast<int>(n); }
    static const char* text(Name n);

    static Ptr make(Name name);
    static Ptr make(Name name, kit::Point position, PoseNetCell cell, double confidence, bool isValid);

    explicit Joint(Name n) : name(n) {}

    const Name name;
    kit::Point position;  // pixels, origin top left
    PoseNetCell cell;
    double confidence = 0.0;
    bool isValid = false;
};
