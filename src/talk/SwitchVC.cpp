/*
 * Wires the voice chooser from one table. For each row, the switch action stores that row's voice
 * and the preview action speaks a sample sentence in it. A selection updates the status text,
 * stores the voice and schedules one dismissal, guarded by a flag and a weak reference. A preview
 * renders its sentence through the shared maker into the documents file, loads that file into the
 * effects chain and plays it with the voice's settings.
 */
#include "talk/SwitchVC.h"

#include "kit/audio/AudioFile.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Paths.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/Storyboard.h"
#include "ui/Helpers.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(SwitchVC);

namespace {
// One row: the switch's outlet name, the action its value change fires, the voice it stores, and
// the action of its preview button.
struct VoiceControl {
    const char* switchOutlet;
    const char* switchAction;
    const char* voice;
    const char* previewAction;
};
constexpr VoiceControl kVoiceControls[] = {
    {"IsabellaSwitch", "isabellaSwitchDidChangeValue", "Cameron", "actionPlayCameron"},
    {"LiamSwitch", "liamSwitchDidChangeValue", "Dakota", "actionPlayDakota"},
    {"CatherineSwitch", "catherineSwitchDidChangeValue", "Jesse", "actionPlayJesse"},
    {"HenrySwitch", "henrySwitchDidChangeValue", "Jordan", "actionPlayJordan"},
    {"CharlotteSwitch", "charlotteSwitchDidChangeValue", "Alex", "actionPlayAlex"},
    {"JamesSwitch", "jamesSwitchDidChangeValue", "Riley", "actionPlayRiley"},
};
}  // namespace

SwitchVC::SwitchVC()
    : maker(std::make_shared<SpokenAudioFileMaker>()), url(kit::Paths::documents() / "textVoices.wav") {
    outlet("statusLabel", statusLabel);
    outlet("sectionHeaderLabel", sectionHeaderLabel);
    outlet("IsabellaSwitch", IsabellaSwitch);
    outlet("LiamSwitch", LiamSwitch);
    outlet("HenrySwitch", HenrySwitch);
    outlet("CharlotteSwitch", CharlotteSwitch);
    outlet("JamesSwitch", JamesSwitch);
    outlet("CatherineSwitch", CatherineSwitch);
    outlet("btBack", btBack);
    action("actionGoBack", [this](kit::View* s) { actionGoBack(s); });
    for (const auto& c : kVoiceControls) {
        std::string voice = c.voice;
        // Each lambda captures its own copy of the voice, so the bindings differ only in the voice
        // they pass on.
        action(c.switchAction, [this, voice](kit::View* s) { selectVoice(s, voice); });
        action(c.previewAction, [this, voice](kit::View*) { previewVoice(voice); });
    }
}

void SwitchVC::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    addGradientLayer(pageGradientStart(), pageGradientEnd(), *view());
}

void SwitchVC::actionGoBack(kit::View*) {
    dismiss(true);
}

void SwitchVC::selectVoice(kit::View* sender, const std::string& voice) {
    std::string label;
    if (auto* s = dynamic_cast<Switch*>(sender))
        label = (s->rightSelected() ? s->rightText() : s->leftText()).value_or("");
    if (statusLabel) statusLabel->setText("\"" + label + "\" selected");
    kit::log("Value changed in " + voice + " Switch");
    // One dismissal, whatever the number of changes in the half second; none once the chooser is gone.
    if (!m_dismissScheduled) {
        m_dismissScheduled = true;
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        kit::DispatchQueue::main().asyncAfter(0.5, [weak] {
            auto self = weak.lock();
            if (self && self->presentingViewController()) self->dismiss(true);
        });
    }
    // Stored on every change, even after the dismissal is scheduled, so the last switch changed
    // before closing is the voice kept.
    kit::UserDefaults::standard().setString(SettingsKey::spokenName, voice);
}

void SwitchVC::previewVoice(const std::string& voice) {
    std::string sentence = "You're hearing " + voice + "'s voice";
    // The preview holds the chooser until it has played, so closing does not cut it short.
    auto self = std::static_pointer_cast<SwitchVC>(shared_from_this());
    // playPreview runs in every case: after a failed rendering or a failed open, `preview` still
    // holds its earlier file, if any, and that is what plays.
    maker->makeAudioFile(sentence, url, [self, sentence, voice](bool success, int) {
        if (!success) {
            kit::log("Error creating audio file: The speech could not be written");
        } else {
            kit::log("Made audio file with " + sentence);
            auto file = kit::AudioFile::openForReading(self->url);
            if (file)
                self->preview.audioFile = *file;
            else
                kit::log("Error creating audio file: " + file.error().localizedDescription());
        }
        self->playPreview(voice);
    });
}

void SwitchVC::playPreview(const std::string& voice) {
    kit::log("The voice name is " + voice);
    const VoiceSettings* v = voiceNamed(voice);
    // A voice with no settings entry plays nothing.
    if (!v) return;
    preview.playWithEffects(v->rate, v->pitch, v->echo, v->reverb, v->hallPreset);
}
