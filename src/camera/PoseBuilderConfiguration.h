#pragma once
#include <cstdint>
#include <memory>
#include <optional>

// The six settings of the pose builders, with the values the camera screen starts with.
struct PoseBuilderConfiguration {
    double jointConfidenceThreshold = 0.1;
    double poseConfidenceThreshold = 0.5;
    double matchingJointDistance = 40.0;
    int64_t localSearchRadius = 3;
    int64_t maxPoseCount = 15;
    int64_t adjacentJointOffsetRefinementSteps = 3;
    friend bool operator==(const PoseBuilderConfiguration&, const PoseBuilderConfiguration&) = default;
};

// Which builder runs: one pose (the strongest location of each joint) or any number of people.
enum class Algorithm : int64_t { single = 0, multiple = 1 };

inline std::optional<Algorithm> algorithmFromRawValue(int64_t raw) {
    if (raw == 0) return Algorithm::single;
    if (raw == 1) return Algorithm::multiple;
    return std::nullopt;
}

class ConfigurationViewController;

// How the pose settings sheet hands changes to the camera screen.
class ConfigurationViewControllerDelegate {
public:
    virtual ~ConfigurationViewControllerDelegate() = default;
    virtual void configurationSheetDidChangeConfiguration(ConfigurationViewController* sheet,
                                                          const PoseBuilderConfiguration& configuration) = 0;
    virtual void configurationSheetDidChangeAlgorithm(ConfigurationViewController* sheet, Algorithm algorithm) = 0;
};
