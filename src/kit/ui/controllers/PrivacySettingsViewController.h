#pragma once
#include <memory>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ToggleSwitch.h"

namespace kit {

// The system's privacy page for this program, shown over it when the settings address is opened:
// one switch per permission, bound to the permission store, and "Done" to come back.
class PrivacySettingsViewController : public ViewController {
public:
    std::string className() const override { return "PrivacySettingsViewController"; }
    std::shared_ptr<ToggleSwitch> microphoneSwitch, speechSwitch;
    std::shared_ptr<Button> doneButton;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
};

}  // namespace kit
