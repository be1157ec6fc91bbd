#pragma once
#include <array>
#include <vector>

#include "camera/Joint.h"

// A complete set of the 17 joints with one score. Copying a pose copies the table; the joint
// objects stay shared.
struct Pose {
    // One edge of the skeleton along which the multiple-pose builder grows a pose.
    struct Edge {
        int64_t index = 0;
        Joint::Name parent = Joint::Name::nose;
        Joint::Name child = Joint::Name::nose;
        friend bool operator==(const Edge&, const Edge&) = default;
    };

    // The 16 edges, a tree rooted at the nose; an edge's index is its channel in the displacement maps.
    static const std::vector<Edge>& edges();
    // The edges whose parent or child is `name`, in table order.
    static std::vector<Edge> edgesFor(Joint::Name name);

    // The default pose: 17 new joints, each invalid at (0, 0), and confidence 0.
    Pose();

    Joint::Ptr& operator[](Joint::Name n) { return joints[static_cast<size_t>(Joint::rawValue(n))]; }
    const Joint::Ptr& operator[](Joint::Name n) const { return joints[static_cast<size_t>(Joint::rawValue(n))]; }

    std::array<Joint::Ptr, Joint::numberOfJoints> joints;  // indexed by the name's raw value
    double confidence = 0.0;
};
