#include "kit/ui/controllers/PrivacySettingsViewController.h"

#include "kit/core/WeakSelf.h"
#include "kit/services/PermissionStore.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

namespace {
std::shared_ptr<Label> label(const std::string& text, double size, bool bold) {
    auto l = View::create<Label>();
    l->setText(text);
    l->setFont(bold ? Font::boldSystem(size) : Font::system(size));
    l->setTextColor(Color::black());
    return l;
}
}  // namespace

void PrivacySettingsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& v = *view();
    v.setBackgroundColor(Color::rgb255(242, 242, 247));
    auto title = label("Privacy", 28, true);
    title->name = "privacyTitle";
    auto mic = label("Microphone", 17, false);
    auto speech = label("Speech Recognition", 17, false);
    microphoneSwitch = View::create<ToggleSwitch>();
    microphoneSwitch->name = "privacyMicrophoneSwitch";
    speechSwitch = View::create<ToggleSwitch>();
    speechSwitch->name = "privacySpeechSwitch";
    doneButton = std::make_shared<Button>(Rect{}, Button::Type::System);
    doneButton->name = "privacyDoneButton";
    doneButton->setTitle("Done");
    doneButton->setTitleColor(Color::rgb255(0, 122, 255));
    for (std::shared_ptr<View> s :
         {std::static_pointer_cast<View>(title), std::static_pointer_cast<View>(mic),
          std::static_pointer_cast<View>(speech), std::static_pointer_cast<View>(microphoneSwitch),
          std::static_pointer_cast<View>(speechSwitch), std::static_pointer_cast<View>(doneButton)})
        v.addSubview(s);
    auto bind = [](PermissionKind kind) {
        return [kind](View* sender) {
            auto* s = static_cast<ToggleSwitch*>(sender);
            PermissionStore::shared().set(kind, s->isOn() ? PermissionState::Granted : PermissionState::Denied);
        };
    };
    microphoneSwitch->addAction(ControlEvent::ValueChanged, bind(PermissionKind::Microphone));
    speechSwitch->addAction(ControlEvent::ValueChanged, bind(PermissionKind::SpeechRecognition));
    doneButton->addAction(ControlEvent::TouchUpInside, [weak = weakSelf(this)](View*) {
        if (auto self = weak.lock()) self->dismiss(true);
    });
}

void PrivacySettingsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto& store = PermissionStore::shared();
    microphoneSwitch->setOn(store.state(PermissionKind::Microphone) == PermissionState::Granted);
    speechSwitch->setOn(store.state(PermissionKind::SpeechRecognition) == PermissionState::Granted);
}

void PrivacySettingsViewController::viewDidLayoutSubviews() {
    auto& v = *view();
    const auto r = v.bounds().inset(v.safeAreaInsets());
    const auto& subs = v.subviews();
    // title, microphone label, speech label, switches, done
    doneButton->setFrame({r.maxX() - 80, r.minY() + 8, 64, 44});
    subs[0]->setFrame({r.minX() + 16, r.minY() + 60, r.width() - 32, 40});
    subs[1]->setFrame({r.minX() + 16, r.minY() + 130, r.width() - 100, 31});
    subs[2]->setFrame({r.minX() + 16, r.minY() + 180, r.width() - 100, 31});
    microphoneSwitch->setFrame({r.maxX() - 67, r.minY() + 130, 51, 31});
    speechSwitch->setFrame({r.maxX() - 67, r.minY() + 180, 51, 31});
}

}  // namespace kit
