/*
 * Holds the steps both word talkers share and the session rule their delayed work follows. A
 * session is just the counter m_session: openSession and closeSession both advance it.
 * scheduleWait and afterInSession capture its value along with a weak reference to the screen, so
 * a callback runs only if the screen still exists and the counter has not moved. Subclasses supply
 * the engine list and listenWordsStep, which the wait's timer calls when it fires.
 */
#include "talk/TalkerScreen.h"

#include "app/AppDelegate.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Random.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Storyboard.h"
#include "talk/WordTable.h"
#include "ui/GifImage.h"
#include "ui/SettingsKeys.h"

namespace {
// The advertising unit of the talker screens when the configuration names none (the SDK's test unit).
constexpr const char* kDefaultTalkerAdUnit = "ca-app-pub-3940256099942544/4411468910";
}  // namespace

TalkerScreen::TalkerScreen() {
    outlet("title01", title01);
    outlet("title02", title02);
    outlet("btStart", btStart);
    outlet("btStop", btStop);
    outlet("topRojo", topRojo);
    outlet("imgRadar", imgRadar);
    outlet("textHere", textHere);
}

TalkerScreen::~TalkerScreen() {
    if (timer) timer->invalidate();
}

void TalkerScreen::willPresentNotification(const kit::NotificationRequest&, std::function<void(unsigned)> completion) {
    completion(kit::NotificationOption::Alert);
}

void TalkerScreen::becomeNotificationDelegate() {
    // The centre holds its delegate weakly: a screen that is gone is simply not asked.
    std::shared_ptr<kit::UserNotificationCenterDelegate> self(shared_from_this(), this);
    kit::UserNotificationCenter::current().setDelegate(self);
}

void TalkerScreen::loadRedLightFrames() {
    // Frames topRojo01 to topRojo08; a name with no image is skipped, so the animation may have
    // fewer than eight frames.
    for (int i = 1; i <= 8; ++i) {
        auto img = kit::Image::named("topRojo0" + std::to_string(i));
        if (img) imgarray.push_back(img);
    }
}

void TalkerScreen::loadInterstitial() {
    // A unit set in the configuration under this key wins over the default.
    auto unit = kit::Config::shared().get("talker_ad_unit_id", kDefaultTalkerAdUnit);
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    kit::InterstitialAd::load(
        unit, adRequest, [weak](std::shared_ptr<kit::InterstitialAd> ad, std::optional<kit::Error> error) {
            auto self = std::static_pointer_cast<TalkerScreen>(weak.lock());
            if (!self) return;
            // On an error, or when the screen is gone, `interstitial` keeps whatever it held
            // before.
            if (error) {
                kit::log("Failed to load interstitial ad with error: " + error->localizedDescription());
                return;
            }
            self->interstitial = ad;
            if (ad) ad->fullScreenContentDelegate = self.get();
        });
}

void TalkerScreen::logLanguage() {
    auto name = kit::localizedLanguageName("en");
    // The language name is printed the way an optional is shown: Optional("...") when found and
    // nil when not.
    kit::log("The language literal is " + (name ? "Optional(\"" + *name + "\")" : std::string("nil")));
    kit::log("The language code is " + kit::Device::current().locale);
}

void TalkerScreen::loadRadarAndRedLight() {
    // Without the gif, radarGif keeps its empty image, and showWaiting then puts that on the
    // radar.
    if (auto gif = gifImage("radarResized")) radarGif = gif;
    topRojo->animationImages = imgarray;
    topRojo->animationDuration = 1.5;
    topRojo->animationRepeatCount = 0;
}

void TalkerScreen::takeRecordsContext() {
    if (auto* app = AppDelegate::shared()) managedObjextContext = app->persistentContainer().viewContext();
}

void TalkerScreen::showTitleForRegion() {
    bool alternative = isAlternativeTitleRegion(savedCountry());
    title01->setHidden(alternative);
    title02->setHidden(!alternative);
}

void TalkerScreen::showWaiting() {
    topRojo->startAnimating();
    imgRadar->setImage(radarGif);
}

void TalkerScreen::showStill() {
    topRojo->stopAnimating();
    imgRadar->setImage(kit::Image::named("StaticRadar"));
}

std::uint64_t TalkerScreen::openSession() {
    // Pre-increment: with m_session starting at 0, the first session is 1; after closeSession
    // moves it to 2, the next openSession returns 3.
    return ++m_session;
}

double TalkerScreen::drawWait() {
    // The wait is c + 20 seconds; a draw of 7 gives 27 seconds, the same number the log line
    // shows.
    auto c = kit::Random::shared().uniformInt(0, 18);
    kit::log("Going to wait " + std::to_string(c + 20) + " seconds");
    return static_cast<double>(c + 20);
}

void TalkerScreen::scheduleWait(double seconds) {
    // Invalidates any earlier timer first, so only the newest wait is left to fire.
    cancelWait();
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The session is read now: a timer armed in session 3 that fires after closeSession moved the
    // counter to 4 returns without a word.
    auto current = m_session;
    timer = kit::Timer::scheduled(seconds, false, [weak, current](kit::Timer&) {
        auto self = std::static_pointer_cast<TalkerScreen>(weak.lock());
        if (!self || self->m_session != current) return;
        self->listenWordsStep();
    });
}

void TalkerScreen::afterInSession(double seconds, std::function<void(TalkerScreen&)> step) {
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    auto current = m_session;
    kit::DispatchQueue::main().asyncAfter(seconds, [weak, current, step = std::move(step)] {
        auto self = std::static_pointer_cast<TalkerScreen>(weak.lock());
        if (!self || self->m_session != current) return;
        step(*self);
    });
}

void TalkerScreen::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    kit::loadEnginesAhead(wordEngines());
}

bool TalkerScreen::enginesReady() {
    for (kit::Engine engine : wordEngines()) {
        // Engines are checked in list order, and the first that cannot load ends the check;
        // engines after it are not asked.
        if (auto ready = kit::requireEngine(engine); !ready) {
            kit::log(ready.error().description);
            if (textHere) textHere->setText(ready.error().description);
            return false;
        }
    }
    return true;
}

void TalkerScreen::cancelWait() {
    if (timer) timer->invalidate();
}

void TalkerScreen::presentCardReading() {
    // Without a loadable interface file, only the error is logged and nothing is presented.
    auto sb = kit::Storyboard::loadForDevice("Main");
    if (!sb) {
        kit::log(sb.error().description);
        return;
    }
    auto popUp = (*sb)->instantiateViewController("AlertViewMore_ID");
    popUp->modalPresentationStyle = kit::ModalPresentationStyle::OverCurrentContext;
    present(popUp, true);
}
