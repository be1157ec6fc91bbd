#pragma once
#include <map>
#include <optional>
#include <string>

#include "camera/Joint.h"
#include "kit/core/Geometry.h"
#include "kit/core/Result.h"
#include "kit/media/Tensor.h"

// The pose model's four output arrays, each (channel, row, column) over one grid, with the
// accessors the pose builders read them through.
struct PoseNetOutput {
    using Cell = PoseNetCell;

    kit::Tensor heatmap;
    kit::Tensor offsets;
    kit::Tensor backwardDisplacementMap;
    kit::Tensor forwardDisplacementMap;
    kit::Size modelInputSize{513, 513};
    int64_t modelOutputStride = 16;

    // Takes the outputs by feature name ("heatmap", "offsets", "displacementBwd",
    // "displacementFwd"; a leading batch dimension of 1 is dropped) and checks their shapes: four
    // rank-3 arrays with at least 17, 34, 32 and 32 channels on one common grid.
    static kit::Result<PoseNetOutput> make(const std::map<std::string, kit::Tensor>& outputs, kit::Size modelInputSize,
                                           int64_t stride);

    int64_t height() const { return heatmap.dimension(1); }
    int64_t width() const { return heatmap.dimension(2); }

    double confidence(Joint::Name joint, Cell cell) const {
        return heatmap.at(Joint::rawValue(joint), cell.yIndex, cell.xIndex);
    }
    // The grid cell nearest to a position in input pixels (halves away from zero), if on the grid.
    std::optional<Cell> cellForPosition(kit::Point position) const;
    // (dx, dy) of a joint at a cell, in input pixels.
    kit::Point offsetVector(Joint::Name joint, Cell cell) const;
    kit::Point forwardDisplacement(int64_t edgeIndex, Cell cell) const;
    kit::Point backwardDisplacement(int64_t edgeIndex, Cell cell) const;
};
