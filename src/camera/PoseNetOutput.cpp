/*
 * Builds the model output holder from named tensors, checking that each one is present and shaped
 * on the heatmap's grid. It reads joint offsets and edge displacements at a grid cell as points, x
 * first, and maps a model-pixel position to its nearest cell.
 */
#include "camera/PoseNetOutput.h"

#include <cmath>

#include "camera/Pose.h"

kit::Result<PoseNetOutput> PoseNetOutput::make(const std::map<std::string, kit::Tensor>& outputs,
                                               kit::Size modelInputSize, int64_t stride) {
    struct Want {
        const char* feature;
        const char* field;
        int64_t channels;
        kit::Tensor PoseNetOutput::*slot;
    };
    // The displacement maps need 32 channels: a y and an x for each of the 16 edges.
    static const Want wants[] = {
        {"heatmap", "heatmap", Joint::numberOfJoints, &PoseNetOutput::heatmap},
        {"offsets", "offsets", 2 * Joint::numberOfJoints, &PoseNetOutput::offsets},
        {"displacementBwd", "backwardDisplacementMap", 32, &PoseNetOutput::backwardDisplacementMap},
        {"displacementFwd", "forwardDisplacementMap", 32, &PoseNetOutput::forwardDisplacementMap},
    };
    PoseNetOutput out;
    out.modelInputSize = modelInputSize;
    out.modelOutputStride = stride;
    for (const auto& w : wants) {
        auto it = outputs.find(w.feature);
        // A missing or empty tensor gives the same text as the check made when the model is
        // loaded.
        if (it == outputs.end() || it->second.empty())
            return kit::Error{std::string("Failed to get the ") + w.field + " MLMultiArray"};
        // The leading batch dimension is dropped, leaving channels, height and width.
        out.*w.slot = it->second.droppingBatch();
    }
    // A second pass is needed because the grid check needs the heatmap filled first; extra
    // channels are allowed, and the count check rejects a tensor whose element count disagrees
    // with its shape.
    for (const auto& w : wants) {
        const kit::Tensor& t = out.*w.slot;
        bool ok = t.rank() == 3 && t.dimension(0) >= w.channels && t.dimension(1) > 0 && t.dimension(2) > 0 &&
                  t.dimension(1) == out.heatmap.dimension(1) && t.dimension(2) == out.heatmap.dimension(2) &&
                  static_cast<int64_t>(t.count()) == t.dimension(0) * t.dimension(1) * t.dimension(2);
        if (!ok)
            return kit::Error{std::string("The model's ") + w.feature + " output has the shape " + t.shapeText() +
                              "; expected [" + std::to_string(w.channels) + " or more, H, W] on the heatmap's grid"};
    }
    return out;
}

std::optional<PoseNetOutput::Cell> PoseNetOutput::cellForPosition(kit::Point position) const {
    double s = static_cast<double>(modelOutputStride);
    double y = std::round(position.y / s);
    // Rounds to the nearest cell: with stride 16, x 23 gives 1.4375, which rounds to 1, and x 24
    // gives 1.5, which rounds to 2.
    double x = std::round(position.x / s);
    // Checked before converting: a non-finite or huge position has no cell.
    if (!(y >= 0 && y < static_cast<double>(height()) && x >= 0 && x < static_cast<double>(width())))
        return std::nullopt;
    return Cell{static_cast<int64_t>(y), static_cast<int64_t>(x)};
}

kit::Point PoseNetOutput::offsetVector(Joint::Name joint, Cell cell) const {
    int64_t j = Joint::rawValue(joint);
    // Channels 0 to 16 hold the y offsets and channels 17 to 33 the x offsets, so x comes from the
    // upper half.
    return {offsets.at(Joint::numberOfJoints + j, cell.yIndex, cell.xIndex), offsets.at(j, cell.yIndex, cell.xIndex)};
}

kit::Point PoseNetOutput::forwardDisplacement(int64_t e, Cell cell) const {
    int64_t n = static_cast<int64_t>(Pose::edges().size());
    // The same layout per edge: channel e holds y and channel 16 plus e holds x.
    return {forwardDisplacementMap.at(n + e, cell.yIndex, cell.xIndex),
            forwardDisplacementMap.at(e, cell.yIndex, cell.xIndex)};
}

kit::Point PoseNetOutput::backwardDisplacement(int64_t e, Cell cell) const {
    int64_t n = static_cast<int64_t>(Pose::edges().size());
    return {backwardDisplacementMap.at(n + e, cell.yIndex, cell.xIndex),
            backwardDisplacementMap.at(e, cell.yIndex, cell.xIndex)};
}
