#pragma once
#include <memory>
#include <optional>
#include <string>

#include "camera/PoseBuilderConfiguration.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/SegmentedControl.h"
#include "kit/ui/widgets/Slider.h"

// The pose settings sheet: the algorithm and five of the builders' settings, each change handed
// at once to the delegate (the camera screen).
class ConfigurationViewController : public kit::ViewController {
public:
    ConfigurationViewController();
    std::string className() const override { return "ConfigurationViewController"; }

    kit::Outlet<kit::SegmentedControl> algorithmSegmentedControl;
    kit::Outlet<kit::Label> jointConfidenceThresholdLabel;
    kit::Outlet<kit::Slider> jointConfidenceThresholdSlider;
    kit::Outlet<kit::Label> poseConfidenceThresholdLabel;
    kit::Outlet<kit::Slider> poseConfidenceThresholdSlider;
    kit::Outlet<kit::Label> localJointSearchRadiusLabel;
    kit::Outlet<kit::Slider> localJointSearchRadiusSlider;
    kit::Outlet<kit::Label> matchingJointMinimumDistanceLabel;
    kit::Outlet<kit::Slider> matchingJointMinimumDistanceSlider;
    kit::Outlet<kit::Label> adjacentJointOffsetRefinementStepsLabel;
    kit::Outlet<kit::Slider> adjacentJointOffsetRefinementStepsSlider;

    const std::string jointConfidenceThresholdText = "Joint confidence threshold";
    const std::string poseConfidenceThresholdText = "Pose confidence threshold";
    const std::string localJointSearchRadiusText = "Local joint search radius";
    const std::string matchingJointMinimumDistanceText = "Matching joint minimum distance";
    const std::string adjacentJointOffsetRefinementStepsText = "Adjacent joint refinement steps";

    std::weak_ptr<ConfigurationViewControllerDelegate> delegate;

    // Every assignment reports the whole configuration to the delegate and relabels.
    const std::optional<PoseBuilderConfiguration>& configuration() const { return m_configuration; }
    void setConfiguration(std::optional<PoseBuilderConfiguration> configuration);
    // Every assignment reports the algorithm to the delegate.
    Algorithm algorithm() const { return m_algorithm; }
    void setAlgorithm(Algorithm algorithm);

    void viewDidLoad() override;
    // The controls take the values again: a sheet whose view loaded before it was given its
    // configuration shows that configuration once it appears.
    void viewWillAppear(bool animated) override;
    void closeButtonTapped();
    void algorithmValueChanged();
    void jointConfidenceThresholdValueChanged();
    void poseConfidenceThresholdValueChanged();
    void localJointSearchRadiusValueChanged();
    void matchingJointMinimumDistanceValueChanged();
    void offsetRefineStepsValueChanged();
    void updateLabels();

    // A slider's value as the control stores it (single precision), widened, or its integer part.
    static double sliderDouble(const kit::Slider& slider);
    static int64_t sliderInteger(const kit::Slider& slider);

private:
    void showConfiguration();
    template <typename F>
    void changeConfiguration(F&& change);
    std::optional<PoseBuilderConfiguration> m_configuration;
    Algorithm m_algorithm = Algorithm::multiple;
};
