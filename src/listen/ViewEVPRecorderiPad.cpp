/*
 * Sets up the transcription-only listening screen. On load it requests an interstitial ad, using
 * the unit id from config or the fallback given here. When the ad arrives, the screen stores it
 * and becomes its full-screen delegate. It also wires btStart to buttonPressed, which logs and
 * hands off to the shared buttonTapped flow.
 */
#include "listen/ViewEVPRecorderiPad.h"

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_CONTROLLER(ViewEVPRecorderiPad);

ViewEVPRecorderiPad::ViewEVPRecorderiPad()
    : ListeningViewController(ListeningVariant::TranscriptionOnly, "ViewEVPRecorderiPad") {}

void ViewEVPRecorderiPad::viewDidLoad() {
    ListeningViewController::viewDidLoad();
    std::weak_ptr<ViewEVPRecorderiPad> weak = std::static_pointer_cast<ViewEVPRecorderiPad>(shared_from_this());
    kit::InterstitialAd::load(
        kit::Config::shared().get("interstitial_ad_unit_id", "ca-app-pub-3940256099942544/4411468910"), adRequest,
        [weak](std::shared_ptr<kit::InterstitialAd> ad, std::optional<kit::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            // A load error is only logged, and interstitial keeps its earlier value.
            if (error) {
                kit::log("Failed to load interstitial ad with error: " + error->localizedDescription());
                return;
            }
            self->interstitial = ad;
            // The delegate is a raw pointer to the screen that the weak reference had just kept
            // alive.
            if (ad) ad->fullScreenContentDelegate = self.get();
        });
    if (btStart)
        btStart->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
            if (auto self = weak.lock()) self->buttonPressed();
        });
}

void ViewEVPRecorderiPad::buttonPressed() {
    kit::log("Begin buttonTapped. Class ViewEVPRecorderiPad.");
    buttonTapped();
}
