#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "kit/core/RunLoop.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "talk/SpokenAudioFileMaker.h"
#include "talk/VoiceEffectsChain.h"
#include "ui/Switch.h"

class ConfigurationViewControllerDelegate;

// The voice chooser of the session talker: six switches, each storing its voice under
// "spokenName" and closing the sheet half a second later, and six buttons that preview a voice.
class SwitchVC : public kit::ViewController {
public:
    SwitchVC();
    std::string className() const override { return "SwitchVC"; }
    void viewDidLoad() override;

    void actionGoBack(kit::View* sender);
    // A switch changed: its label in the status text, `voice` stored, the chooser closes 0.5 s later.
    void selectVoice(kit::View* sender, const std::string& voice);
    // Speaks "You're hearing <voice>'s voice" into the preview file and plays it with that voice.
    void previewVoice(const std::string& voice);
    void playPreview(const std::string& voice);

    kit::Outlet<kit::Label> statusLabel, sectionHeaderLabel;
    std::shared_ptr<Switch> mySwitch;
    std::weak_ptr<ConfigurationViewControllerDelegate> delegate;
    kit::Outlet<Switch> IsabellaSwitch, LiamSwitch, HenrySwitch, CharlotteSwitch, JamesSwitch, CatherineSwitch;
    kit::Outlet<kit::Button> btBack;
    std::shared_ptr<SpokenAudioFileMaker> maker;
    // The preview's file, engine and player node.
    VoiceEffectsChain preview;
    std::shared_ptr<kit::Timer> stopTimer;
    std::filesystem::path url;

private:
    bool m_dismissScheduled = false;
};
