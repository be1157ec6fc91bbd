/*
 * Turns one pose model output into poses in frame pixels. buildSinglePose takes each joint's
 * heatmap peak. buildPoses takes local heatmap peaks as candidate roots, sorted by confidence, and
 * grows a pose from each along the skeleton edges using displacement and offset vectors. It keeps
 * the poses whose unclaimed joints score high enough. Both work in model input pixels, as cell
 * index times stride plus offset, and map to frame pixels with modelToImageTransform only at the
 * end, so matching distances are in model pixels.
 */
#include "camera/PoseBuilder.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "kit/gfx/Image.h"

namespace {

double distance(kit::Point a, kit::Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// True when some accepted pose holds a valid joint of this name within the matching distance.
bool claimed(const std::vector<Pose>& poses, const Joint& joint, double matchingDistance) {
    for (const auto& p : poses) {
        const auto& other = p[joint.name];
        if (other->isValid && distance(other->position, joint.position) <= matchingDistance) return true;
    }
    return false;
}

}  // namespace

// Only the frame's pixel size is taken; the image itself is not kept.
PoseBuilder::PoseBuilder(PoseNetOutput out, PoseBuilderConfiguration config, const kit::Image& frame)
    : PoseBuilder(std::move(out), config,
                  kit::Size{static_cast<double>(frame.pixelWidth()), static_cast<double>(frame.pixelHeight())}) {}

PoseBuilder::PoseBuilder(PoseNetOutput out, PoseBuilderConfiguration config, kit::Size framePixels)
    : output(std::move(out)), configuration(config) {
    // For example, a 1026 by 513 frame with a 513 by 513 model input gives a scale of 2 in x and 1
    // in y.
    modelToImageTransform = kit::AffineTransform::scale(framePixels.width / output.modelInputSize.width,
                                                        framePixels.height / output.modelInputSize.height);
}

void PoseBuilder::transform(Pose& pose) const {
    for (auto& j : pose.joints) j->position = modelToImageTransform.apply(j->position);
}

std::vector<Pose> PoseBuilder::buildSinglePose() const {
    Pose pose;
    const double stride = static_cast<double>(output.modelOutputStride);
    double sum = 0;
    for (auto& joint : pose.joints) {
        int c = Joint::rawValue(joint->name);
        // best starts at 0, so a channel with no positive score keeps cell (0, 0) and confidence
        // 0, and that joint is invalid unless the threshold is 0 or below.
        double best = 0.0;
        PoseNetCell bestCell;
        for (int64_t y = 0; y < output.height(); ++y)
            for (int64_t x = 0; x < output.width(); ++x) {
                double v = output.heatmap.at(c, y, x);
                // The strict comparison keeps the first peak in row-major order when scores tie.
                if (v > best) {
                    best = v;
                    bestCell = {y, x};
                }
            }
        kit::Point d = output.offsetVector(joint->name, bestCell);
        joint->cell = bestCell;
        // In model pixels, cell index times stride plus offset: with stride 16, cell row 2 and
        // column 3 with offset (5, -4) gives (53, 28).
        joint->position = {static_cast<double>(bestCell.xIndex) * stride + d.x,
                           static_cast<double>(bestCell.yIndex) * stride + d.y};
        joint->confidence = best;
        joint->isValid = best >= configuration.jointConfidenceThreshold;
        sum += best;
    }
    // Divides by all 17 joints, invalid ones included.
    pose.confidence = sum / Joint::numberOfJoints;
    transform(pose);
    return {pose};
}

double PoseBuilder::maximumScoreInLocalWindow(Joint::Name name, int64_t y, int64_t x) const {
    // A negative radius acts as 0: the window holds only the centre, which takes no part.
    const int64_t r = std::max<int64_t>(configuration.localSearchRadius, 0);
    const int c = Joint::rawValue(name);
    // Clamped to the grid; for radius 3 at (0, 0) the window covers rows and columns 0 to 3.
    const int64_t y0 = std::max<int64_t>(y - r, 0), y1 = std::min<int64_t>(output.height() - 1, y + r);
    const int64_t x0 = std::max<int64_t>(x - r, 0), x1 = std::min<int64_t>(output.width() - 1, x + r);
    // Starts at 0, so when no cell is left to scan (radius 0, or a grid one row or one column
    // wide) the result is 0 and any centre passes the peak test.
    double result = 0.0;
    for (int64_t yy = y0; yy <= y1; ++yy) {
        if (yy == y) continue;  // the centre's whole row is left out
        for (int64_t xx = x0; xx <= x1; ++xx) {
            if (xx == x) continue;  // and its whole column
            double v = output.heatmap.at(c, yy, xx);
            if (result <= v) result = v;
        }
    }
    return result;
}

std::vector<Joint::Ptr> PoseBuilder::findCandidateRoots() const {
    std::vector<Joint::Ptr> candidates;
    const double stride = static_cast<double>(output.modelOutputStride);
    const double threshold = configuration.jointConfidenceThreshold;
    for (auto name : Joint::allNames()) {
        const int ch = Joint::rawValue(name);
        for (int64_t y = 0; y < output.height(); ++y)
            for (int64_t x = 0; x < output.width(); ++x) {
                double c = output.heatmap.at(ch, y, x);
                // A cell is a candidate when it meets the joint threshold and is no lower than
                // every scanned window cell; the negated comparisons also reject NaN scores.
                if (!(c >= threshold) || !(c >= maximumScoreInLocalWindow(name, y, x))) continue;
                PoseNetCell cell{y, x};
                kit::Point d = output.offsetVector(name, cell);
                candidates.push_back(
                    Joint::make(name, {static_cast<double>(x) * stride + d.x, static_cast<double>(y) * stride + d.y},
                                cell, c, true));
            }
    }
    // stable_sort keeps equal confidences in joint order, then in row-major order, so ties always
    // come out in the same order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Joint::Ptr& a, const Joint::Ptr& b) { return a->confidence > b->confidence; });
    return candidates;
}

void PoseBuilder::locateAdjacentJoint(Joint& target, const Joint& source, const Pose::Edge& edge) const {
    const double stride = static_cast<double>(output.modelOutputStride);
    // The forward map leads from parent to child and the backward map from child to parent; the
    // choice depends on which end of the edge the source is.
    kit::Point d = source.name == edge.parent ? output.forwardDisplacement(edge.index, source.cell)
                                              : output.backwardDisplacement(edge.index, source.cell);
    // First guess: the source position plus the displacement, so (100, 60) plus (-20, 30) gives
    // (80, 90).
    kit::Point position = source.position + d;
    // Each step snaps the guess to its nearest cell and replaces it with that cell's
    // offset-refined position for the target joint; a guess off the grid stops the refining early.
    const int64_t steps = std::max<int64_t>(configuration.adjacentJointOffsetRefinementSteps, 0);
    for (int64_t i = 0; i < steps; ++i) {
        auto cell = output.cellForPosition(position);
        if (!cell) break;
        kit::Point o = output.offsetVector(target.name, *cell);
        position = {static_cast<double>(cell->xIndex) * stride + o.x, static_cast<double>(cell->yIndex) * stride + o.y};
    }
    auto cell = output.cellForPosition(position);
    // When the final position falls outside the grid, the target is left unchanged.
    if (!cell) return;
    target.cell = *cell;
    target.position = position;
    // Confidence is read at the final cell, with no interpolation.
    target.confidence = output.confidence(target.name, *cell);
    target.isValid = target.confidence >= configuration.jointConfidenceThreshold;
}

void PoseBuilder::assemblePose(const Joint::Ptr& root, Pose& pose) const {
    // The root replaces the default joint, so the candidate object itself becomes part of the
    // pose.
    pose[root->name] = root;
    std::deque<Joint::Ptr> queue{root};
    while (!queue.empty()) {
        Joint::Ptr joint = queue.front();
        queue.pop_front();
        // Breadth-first from the root: each dequeued joint visits its edges and locates whichever
        // end is still invalid.
        for (const auto& edge : Pose::edgesFor(joint->name)) {
            Joint::Ptr parent = pose[edge.parent], child = pose[edge.child];
            // Edges with both ends valid are done; otherwise the valid end is the source and the
            // other end is located from it.
            if (parent->isValid && child->isValid) continue;
            const Joint::Ptr& source = parent->isValid ? parent : child;
            const Joint::Ptr& target = parent->isValid ? child : parent;
            locateAdjacentJoint(*target, *source, edge);
            // Only a joint that has just become valid is queued, and a valid joint is never a
            // target again, so each joint is queued at most once and the loop ends.
            if (target->isValid) queue.push_back(target);
        }
    }
}

std::vector<Pose> PoseBuilder::buildPoses() const {
    std::vector<Pose> poses;
    const double matching = configuration.matchingJointDistance;
    for (const auto& candidate : findCandidateRoots()) {
        // A candidate within matchingJointDistance of a valid joint of the same name in an
        // accepted pose is skipped, so one person is not built twice.
        if (claimed(poses, *candidate, matching)) continue;
        Pose pose;
        assemblePose(candidate, pose);
        double sum = 0;
        for (const auto& j : pose.joints)
            if (j->isValid && !claimed(poses, *j, matching)) sum += j->confidence;
        double score = sum / Joint::numberOfJoints;
        if (score >= configuration.poseConfidenceThreshold) {
            pose.confidence = score;
            poses.push_back(pose);
            // Checked only after a pose is accepted, so a maxPoseCount of 0 or below still allows
            // one pose.
            if (static_cast<int64_t>(poses.size()) >= configuration.maxPoseCount) break;
        }
    }
    // Mapped to frame pixels only now, once every comparison in model pixels is done.
    for (auto& p : poses) transform(p);
    return poses;
}
