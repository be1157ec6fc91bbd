#pragma once
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/ToggleSwitch.h"

namespace kit {

// The system's privacy page for this program, shown over it when the settings address is opened:
// one switch per permission the program asks for (microphone, speech recognition), bound to the
// permission store; the camera and the location as this desktop gives them (the camera source,
// the configured location and its access), each with how to set it; and "Done" to come back.
class PrivacySettingsViewController : public ViewController {
public:
    std::string className() const override { return "PrivacySettingsViewController"; }
    std::shared_ptr<ToggleSwitch> microphoneSwitch, speechSwitch;
    std::shared_ptr<Button> doneButton;
    std::shared_ptr<Label> cameraValueLabel, cameraHintLabel, locationValueLabel, locationHintLabel;

    // What the camera and location rows say now.
    static std::string cameraValue();
    static std::string cameraHint();
    static std::string locationValue();
    static std::string locationHint();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<Label> m_title, m_microphoneLabel, m_speechLabel, m_cameraLabel, m_locationLabel;
};

}  // namespace kit
