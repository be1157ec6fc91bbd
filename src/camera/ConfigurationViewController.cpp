/*
 * Runs the pose settings sheet. The constructor binds outlets and actions by name, and
 * showConfiguration copies the held configuration into the controls. Each slider action reads its
 * value back, changes one field of a copy through changeConfiguration and reassigns the copy. That
 * reports the change to the delegate and relabels. The segment control maps to single or multiple
 * and is reported separately; slider changes do nothing while no configuration is held.
 */
#include "camera/ConfigurationViewController.h"

#include <fmt/format.h>

#include "kit/ui/Storyboard.h"

KIT_REGISTER_CONTROLLER(ConfigurationViewController);

ConfigurationViewController::ConfigurationViewController() {
    outlet("algorithmSegmentedControl", algorithmSegmentedControl);
    outlet("jointConfidenceThresholdLabel", jointConfidenceThresholdLabel);
    outlet("jointConfidenceThresholdSlider", jointConfidenceThresholdSlider);
    outlet("poseConfidenceThresholdLabel", poseConfidenceThresholdLabel);
    outlet("poseConfidenceThresholdSlider", poseConfidenceThresholdSlider);
    outlet("localJointSearchRadiusLabel", localJointSearchRadiusLabel);
    outlet("localJointSearchRadiusSlider", localJointSearchRadiusSlider);
    outlet("matchingJointMinimumDistanceLabel", matchingJointMinimumDistanceLabel);
    outlet("matchingJointMinimumDistanceSlider", matchingJointMinimumDistanceSlider);
    outlet("adjacentJointOffsetRefinementStepsLabel", adjacentJointOffsetRefinementStepsLabel);
    outlet("adjacentJointOffsetRefinementStepsSlider", adjacentJointOffsetRefinementStepsSlider);
    // These names are the keys the interface file connects to; offsetRefineStepsValueChanged
    // serves the refinement-steps slider.
    action("closeButtonTapped", [this](kit::View*) { closeButtonTapped(); });
    action("algorithmValueChanged", [this](kit::View*) { algorithmValueChanged(); });
    action("jointConfidenceThresholdValueChanged", [this](kit::View*) { jointConfidenceThresholdValueChanged(); });
    action("poseConfidenceThresholdValueChanged", [this](kit::View*) { poseConfidenceThresholdValueChanged(); });
    action("localJointSearchRadiusValueChanged", [this](kit::View*) { localJointSearchRadiusValueChanged(); });
    action("matchingJointMinimumDistanceValueChanged",
           [this](kit::View*) { matchingJointMinimumDistanceValueChanged(); });
    action("offsetRefineStepsValueChanged", [this](kit::View*) { offsetRefineStepsValueChanged(); });
}

// Narrowing to float first gives the value the slider holds: 0.1 comes back as 0.100000001490116.
double ConfigurationViewController::sliderDouble(const kit::Slider& slider) {
    return static_cast<double>(static_cast<float>(slider.value()));
}

// Truncates toward zero: 4.9 gives 4 and -0.5 gives 0.
int64_t ConfigurationViewController::sliderInteger(const kit::Slider& slider) {
    return static_cast<int64_t>(static_cast<float>(slider.value()));
}

// The delegate hears only a present configuration. Assigning nullopt just relabels, and
// updateLabels then returns early.
void ConfigurationViewController::setConfiguration(std::optional<PoseBuilderConfiguration> configuration) {
    m_configuration = configuration;
    if (auto d = delegate.lock(); d && m_configuration)
        d->configurationSheetDidChangeConfiguration(this, *m_configuration);
    updateLabels();
}

// Reported on every assignment, even when the algorithm is unchanged.
void ConfigurationViewController::setAlgorithm(Algorithm algorithm) {
    m_algorithm = algorithm;
    if (auto d = delegate.lock()) d->configurationSheetDidChangeAlgorithm(this, m_algorithm);
}

// Does nothing without a configuration. Editing a copy and reassigning it routes the change
// through setConfiguration, so the delegate and labels follow.
template <typename F>
void ConfigurationViewController::changeConfiguration(F&& change) {
    if (!m_configuration) return;
    auto c = *m_configuration;
    change(c);
    setConfiguration(c);
}

void ConfigurationViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    showConfiguration();
}

void ConfigurationViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    showConfiguration();
}

void ConfigurationViewController::showConfiguration() {
    if (algorithmSegmentedControl)
        algorithmSegmentedControl->setSelectedSegmentIndex(static_cast<int>(static_cast<int64_t>(m_algorithm)));
    // Without a configuration, the sliders keep whatever they showed. Integer fields go through
    // double to the slider's float.
    if (m_configuration) {
        const auto& c = *m_configuration;
        auto set = [](kit::Outlet<kit::Slider>& s, double v) {
            if (s) s->setValue(static_cast<float>(v));
        };
        set(jointConfidenceThresholdSlider, c.jointConfidenceThreshold);
        set(poseConfidenceThresholdSlider, c.poseConfidenceThreshold);
        set(localJointSearchRadiusSlider, static_cast<double>(c.localSearchRadius));
        set(matchingJointMinimumDistanceSlider, c.matchingJointDistance);
        set(adjacentJointOffsetRefinementStepsSlider, static_cast<double>(c.adjacentJointOffsetRefinementSteps));
    }
    updateLabels();
}

void ConfigurationViewController::closeButtonTapped() {
    dismiss(true);
}

void ConfigurationViewController::algorithmValueChanged() {
    if (!algorithmSegmentedControl) return;
    // Index 0 maps to single; any other index, including none selected, maps to multiple.
    setAlgorithm(algorithmSegmentedControl->selectedSegmentIndex() == 0 ? Algorithm::single : Algorithm::multiple);
}

void ConfigurationViewController::jointConfidenceThresholdValueChanged() {
    if (!jointConfidenceThresholdSlider) return;
    // The slider value is read before the copy is made and captured by value into the change.
    double v = sliderDouble(*jointConfidenceThresholdSlider);
    changeConfiguration([v](PoseBuilderConfiguration& c) { c.jointConfidenceThreshold = v; });
}

void ConfigurationViewController::poseConfidenceThresholdValueChanged() {
    if (!poseConfidenceThresholdSlider) return;
    double v = sliderDouble(*poseConfidenceThresholdSlider);
    changeConfiguration([v](PoseBuilderConfiguration& c) { c.poseConfidenceThreshold = v; });
}

void ConfigurationViewController::localJointSearchRadiusValueChanged() {
    if (!localJointSearchRadiusSlider) return;
    // Integer settings take the slider's integer part, so 7.8 gives 7.
    int64_t v = sliderInteger(*localJointSearchRadiusSlider);
    changeConfiguration([v](PoseBuilderConfiguration& c) { c.localSearchRadius = v; });
}

void ConfigurationViewController::matchingJointMinimumDistanceValueChanged() {
    if (!matchingJointMinimumDistanceSlider) return;
    double v = sliderDouble(*matchingJointMinimumDistanceSlider);
    changeConfiguration([v](PoseBuilderConfiguration& c) { c.matchingJointDistance = v; });
}

void ConfigurationViewController::offsetRefineStepsValueChanged() {
    if (!adjacentJointOffsetRefinementStepsSlider) return;
    int64_t v = sliderInteger(*adjacentJointOffsetRefinementStepsSlider);
    changeConfiguration([v](PoseBuilderConfiguration& c) { c.adjacentJointOffsetRefinementSteps = v; });
}

void ConfigurationViewController::updateLabels() {
    // The first label stands for the set: if it is not bound, the others are skipped too, as is
    // everything while no configuration is held. For example, a threshold of 0.46 shows as "Joint
    // confidence threshold (0.5)", and a radius of 3 as "(3)".
    if (!jointConfidenceThresholdLabel || !m_configuration) return;
    const auto& c = *m_configuration;
    auto set = [](kit::Outlet<kit::Label>& l, const std::string& text) {
        if (l) l->setText(text);
    };
    set(jointConfidenceThresholdLabel,
        jointConfidenceThresholdText + fmt::format(" ({:.1f})", c.jointConfidenceThreshold));
    set(poseConfidenceThresholdLabel,
        poseConfidenceThresholdText + fmt::format(" ({:.1f})", c.poseConfidenceThreshold));
    set(matchingJointMinimumDistanceLabel,
        matchingJointMinimumDistanceText + fmt::format(" ({:.1f})", c.matchingJointDistance));
    set(localJointSearchRadiusLabel, localJointSearchRadiusText + fmt::format(" ({})", c.localSearchRadius));
    set(adjacentJointOffsetRefinementStepsLabel,
        adjacentJointOffsetRefinementStepsText + fmt::format(" ({})", c.adjacentJointOffsetRefinementSteps));
}
