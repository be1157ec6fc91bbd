/*
 * Runs the splash screen. It binds three image outlets, paints the page gradient and shows one of
 * the two title images, chosen by the saved country. It then leaves through the "go_to_app" segue:
 * on a timer from load on phones, and on appearance on tablets.
 */
#include "app/SplashViewController.h"

#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/ui/Storyboard.h"
#include "ui/Helpers.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(SplashViewController);

SplashViewController::SplashViewController() {
    outlet("centerImg", centerImg);
    outlet("title01", title01);
    outlet("title02", title02);
}

void SplashViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    addGradientLayer(pageGradientStart(), pageGradientEnd(), *view());
    overrideUserInterfaceStyle = kit::UserInterfaceStyle::Light;
    // On a phone the centre image is dimmed and the timer starts here; a tablet segues from
    // viewDidAppear instead, so only one path runs per device.
    if (!kit::Device::current().isPad()) {
        if (centerImg) centerImg->setAlpha(0.2);
        goToAppAfterDelay();
    }
    // Only one title is visible: title02 for an alternative region, title01 otherwise.
    bool alternative = isAlternativeTitleRegion(savedCountry());
    if (title01) title01->setHidden(alternative);
    if (title02) title02->setHidden(!alternative);
}

void SplashViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    if (kit::Device::current().isPad()) performSegue("go_to_app", this);
}

void SplashViewController::goToAppAfterDelay() {
    // The weak reference lets the controller be released during the 0.4 s wait; the segue is then
    // skipped.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    kit::DispatchQueue::main().asyncAfter(0.4, [weak] {
        if (auto self = weak.lock()) self->performSegue("go_to_app", self.get());
    });
}
