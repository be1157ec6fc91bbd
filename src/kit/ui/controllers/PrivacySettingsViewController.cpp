/*
 * Shows a privacy screen: two switches that write microphone and speech-recognition permission to
 * PermissionStore as they change, and read-only camera and location rows that give the current
 * state and how to change it. The views are made once in viewDidLoad, filled from the store and
 * services in viewWillAppear, and placed in viewDidLayoutSubviews, so every appearance shows the
 * state as it is then. Done dismisses the screen.
 */
#include "kit/ui/controllers/PrivacySettingsViewController.h"

#include <fmt/format.h>

#include "kit/core/Config.h"
#include "kit/core/Paths.h"
#include "kit/core/WeakSelf.h"
#include "kit/sensors/LocationManager.h"
#include "kit/services/CameraAccess.h"
#include "kit/services/PermissionStore.h"

namespace kit {

namespace {

std::shared_ptr<Label> label(const std::string& text, double size, bool bold) {
    auto l = View::create<Label>();
    l->setText(text);
    l->setFont(bold ? Font::boldSystem(size) : Font::system(size));
    l->setTextColor(Color::black());
    return l;
}

std::shared_ptr<Label> valueLabel(const std::string& name) {
    auto l = label("", 17, false);
    l->name = name;
    l->setTextColor(Color::rgb255(110, 110, 115));
    l->setTextAlignment(TextAlignment::Right);
    // Head truncation keeps the end of a long value, such as a device path or coordinates,
    // visible.
    l->setLineBreakMode(LineBreak::TruncateHead);
    return l;
}

std::shared_ptr<Label> hintLabel(const std::string& name) {
    auto l = label("", 13, false);
    l->name = name;
    l->setTextColor(Color::rgb255(110, 110, 115));
    // Zero lines lets the hint wrap over as many lines as it needs; the layout measures it.
    l->setNumberOfLines(0);
    l->setLineBreakMode(LineBreak::WordWrap);
    return l;
}

std::string accessText(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::NotDetermined:
            return "not asked yet";
        case AuthorizationStatus::Restricted:
            return "restricted";
        case AuthorizationStatus::Denied:
            return "denied";
        case AuthorizationStatus::AuthorizedAlways:
            return "always";
        case AuthorizationStatus::AuthorizedWhenInUse:
            return "while using the app";
    }
    // Reached only for a value outside the listed cases, giving an empty text.
    return {};
}

}  // namespace

std::string PrivacySettingsViewController::cameraValue() {
    auto source = CameraAccess::cameraSource();
    if (!source) return "None";
    // Any status other than Authorized marks the source as denied.
    if (CameraAccess::authorizationStatus() != CameraAuthorizationStatus::Authorized) return *source + " (denied)";
    return *source;
}

std::string PrivacySettingsViewController::cameraHint() {
    std::string hint = CameraAccess::cameraSource()
                           ? "The camera is chosen when Umbrascope starts: --camera with a video device "
                             "(/dev/video0) or a video or picture file."
                           : "No camera. Start Umbrascope with --camera and a video device (/dev/video0) "
                             "or a video or picture file.";
    // Same condition as the "(denied)" in cameraValue, so the extra sentence appears exactly when
    // the value says denied.
    if (CameraAccess::cameraSource() && CameraAccess::authorizationStatus() != CameraAuthorizationStatus::Authorized)
        hint += " Access is refused by the setting cameraAuthorization; remove it to allow the camera.";
    return hint;
}

std::string PrivacySettingsViewController::locationValue() {
    // Services being off wins over a configured location.
    if (!LocationManager::locationServicesEnabled()) return "Off";
    auto where = LocationManager::configuredLocation();
    if (!where) return "None";
    // Four decimals each: latitude 48.1 and longitude 11.58 give "48.1000, 11.5800".
    return fmt::format("{:.4f}, {:.4f}", where->latitude, where->longitude);
}

std::string PrivacySettingsViewController::locationHint() {
    std::string hint;
    if (!LocationManager::locationServicesEnabled())
        hint = "Location services are off (locationServicesEnabled is false). ";
    // Names the config file path and both environment variable names as Config spells them, then
    // the access state in words.
    hint += "The location is set by locationLatitude and locationLongitude in " + Paths::configFile().string() +
            ", or " + Config::envName("locationLatitude") + " and " + Config::envName("locationLongitude") +
            " before Umbrascope starts. Access: " + accessText(LocationManager::applicationStatus());
    auto status = LocationManager::applicationStatus();
    // The way to allow access is added only for Denied and Restricted; the closing period follows
    // either way.
    if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted)
        hint += " (set locationAuthorization to whenInUse to allow it)";
    return hint + ".";
}

void PrivacySettingsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& v = *view();
    v.setBackgroundColor(Color::rgb255(242, 242, 247));
    m_title = label("Privacy", 28, true);
    m_title->name = "privacyTitle";
    m_microphoneLabel = label("Microphone", 17, false);
    m_speechLabel = label("Speech Recognition", 17, false);
    m_cameraLabel = label("Camera", 17, false);
    m_locationLabel = label("Location", 17, false);
    microphoneSwitch = View::create<ToggleSwitch>();
    microphoneSwitch->name = "privacyMicrophoneSwitch";
    speechSwitch = View::create<ToggleSwitch>();
    speechSwitch->name = "privacySpeechSwitch";
    cameraValueLabel = valueLabel("privacyCameraValue");
    cameraHintLabel = hintLabel("privacyCameraHint");
    locationValueLabel = valueLabel("privacyLocationValue");
    locationHintLabel = hintLabel("privacyLocationHint");
    doneButton = std::make_shared<Button>(Rect{}, Button::Type::System);
    doneButton->name = "privacyDoneButton";
    doneButton->setTitle("Done");
    doneButton->setTitleColor(Color::rgb255(0, 122, 255));
    for (std::shared_ptr<View> s : std::vector<std::shared_ptr<View>>{
             m_title, m_microphoneLabel, m_speechLabel, microphoneSwitch, speechSwitch, m_cameraLabel, cameraValueLabel,
             cameraHintLabel, m_locationLabel, locationValueLabel, locationHintLabel, doneButton})
        v.addSubview(s);
    // Makes one action per permission kind; the sender is cast to ToggleSwitch because the action
    // is attached only to the switches.
    auto bind = [](PermissionKind kind) {
        return [kind](View* sender) {
            auto* s = static_cast<ToggleSwitch*>(sender);
            // Off is stored as Denied, not as not-yet-asked.
            PermissionStore::shared().set(kind, s->isOn() ? PermissionState::Granted : PermissionState::Denied);
        };
    };
    microphoneSwitch->addAction(ControlEvent::ValueChanged, bind(PermissionKind::Microphone));
    speechSwitch->addAction(ControlEvent::ValueChanged, bind(PermissionKind::SpeechRecognition));
    // Weak capture, because the button belongs to this controller's view.
    doneButton->addAction(ControlEvent::TouchUpInside, [weak = weakSelf(this)](View*) {
        if (auto self = weak.lock()) self->dismiss(true);
    });
}

void PrivacySettingsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto& store = PermissionStore::shared();
    // Switch positions are read from the store on every appearance; only Granted turns a switch
    // on.
    microphoneSwitch->setOn(store.state(PermissionKind::Microphone) == PermissionState::Granted);
    speechSwitch->setOn(store.state(PermissionKind::SpeechRecognition) == PermissionState::Granted);
    cameraValueLabel->setText(cameraValue());
    cameraHintLabel->setText(cameraHint());
    locationValueLabel->setText(locationValue());
    locationHintLabel->setText(locationHint());
    // New hint texts may need other heights, so layout runs again.
    view()->setNeedsLayout();
}

void PrivacySettingsViewController::viewDidLayoutSubviews() {
    auto& v = *view();
    // Everything is placed inside the safe area with 16-point side margins.
    const auto r = v.bounds().inset(v.safeAreaInsets());
    const double left = r.minX() + 16, width = r.width() - 32;
    doneButton->setFrame({r.maxX() - 80, r.minY() + 8, 64, 44});
    m_title->setFrame({left, r.minY() + 60, width, 40});
    m_microphoneLabel->setFrame({left, r.minY() + 130, width - 84, 31});
    m_speechLabel->setFrame({left, r.minY() + 180, width - 84, 31});
    // A 51-wide switch at maxX - 67 leaves the 16-point right margin; its label is 84 narrower to
    // clear it.
    microphoneSwitch->setFrame({r.maxX() - 67, r.minY() + 130, 51, 31});
    speechSwitch->setFrame({r.maxX() - 67, r.minY() + 180, 51, 31});
    // A row: the name on the left, the state on the right, how to set it below.
    double y = r.minY() + 240;
    auto row = [&](Label& name, Label& value, Label& hint) {
        name.setFrame({left, y, 110, 31});
        value.setFrame({left + 110, y, width - 110, 31});
        // The hint is measured at the row width, with its height capped at 1000.
        const double hintHeight = hint.sizeThatFits({width, 1000}).height;
        hint.setFrame({left, y + 33, width, hintHeight});
        // Each row takes 33 for its line, the hint's height, then 18 of gap: a 36-high hint moves
        // y from 240 to 327 below the top of the safe area.
        y += 33 + hintHeight + 18;
    };
    // Rows are placed in order, each starting where the previous one ended.
    row(*m_cameraLabel, *cameraValueLabel, *cameraHintLabel);
    row(*m_locationLabel, *locationValueLabel, *locationHintLabel);
}

}  // namespace kit
