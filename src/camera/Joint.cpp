/*
 * Maps joint names to and from their raw channel numbers and display text, and builds shared joint
 * objects, either blank or filled with a found position, grid cell, confidence and validity.
 */
#include "camera/Joint.h"

const std::array<Joint::Name, Joint::numberOfJoints>& Joint::allNames() {
    // Built once, on the first call, by a lambda that casts each raw value from 0 to 16 to a name;
    // later calls return the same array.
    static const std::array<Name, numberOfJoints> names = [] {
        std::array<Name, numberOfJoints> a{};
        for (int i = 0; i < numberOfJoints; ++i) a[static_cast<size_t>(i)] = static_cast<Name>(i);
        return a;
    }();
    return names;
}

std::optional<Joint::Name> Joint::nameFromRawValue(int64_t raw) {
    // Any value outside 0 to 16, such as 17 or -1, gives no name.
    if (raw < 0 || raw >= numberOfJoints) return std::nullopt;
    return static_cast<Name>(raw);
}

const char* Joint::text(Name n) {
    static const char* const texts[numberOfJoints] = {
        "nose",          "leftEye",   "rightEye",   "leftEar",   "rightEar",   "leftShoulder",
        "rightShoulder", "leftElbow", "rightElbow", "leftWrist", "rightWrist", "leftHip",
        "rightHip",      "leftKnee",  "rightKnee",  "leftAnkle", "rightAnkle"};
    return texts[rawValue(n)];
}

Joint::Ptr Joint::make(Name name) {
    return std::make_shared<Joint>(name);
}

Joint::Ptr Joint::make(Name name, kit::Point position, PoseNetCell cell, double confidence, bool isValid) {
    auto j = std::make_shared<Joint>(name);
    j->position = position;
    j->cell = cell;
    j->confidence = confidence;
    j->isValid = isValid;
    return j;
}
