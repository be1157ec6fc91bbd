#pragma once
#include <vector>

#include "camera/Pose.h"
#include "camera/PoseBuilderConfiguration.h"
#include "camera/PoseNetOutput.h"
#include "kit/core/Geometry.h"

namespace kit {
class Image;
}

// One model output with the settings and the scale from model input pixels to frame pixels;
// made afresh for every finished prediction.
struct PoseBuilder {
    PoseBuilder(PoseNetOutput output, PoseBuilderConfiguration configuration, const kit::Image& frame);
    PoseBuilder(PoseNetOutput output, PoseBuilderConfiguration configuration, kit::Size framePixels);

    // Exactly one pose: the strongest location of each joint, positions in frame pixels.
    std::vector<Pose> buildSinglePose() const;
    // Any number of poses, up to maxPoseCount, in the order they were accepted, in frame pixels.
    std::vector<Pose> buildPoses() const;

    PoseNetOutput output;
    kit::AffineTransform modelToImageTransform;
    PoseBuilderConfiguration configuration;

private:
    void transform(Pose& pose) const;
    std::vector<Joint::Ptr> findCandidateRoots() const;
    double maximumScoreInLocalWindow(Joint::Name name, int64_t y, int64_t x) const;
    void assemblePose(const Joint::Ptr& root, Pose& pose) const;
    void locateAdjacentJoint(Joint& target, const Joint& source, const Pose::Edge& edge) const;
};
