#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kit/audio/SpeechSynthesizer.h"
#include "kit/core/Engines.h"
#include "kit/core/RunLoop.h"
#include "kit/services/InterstitialAd.h"
#include "kit/services/UserNotificationCenter.h"
#include "kit/store/ManagedObjectContext.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TextView.h"

// What the two word talkers share: the red light and radar of a wait, the title for the stored
// region, the word list, the interstitial ad, the records store, the one wait timer, reminders
// shown as banners while in front, and the card-reading pop-up.
//
// Every step that runs later (the wait's timer, delayed steps) belongs to a session: `session()`
// changes whenever a session starts or ends, and a step of an ended session does nothing.
class TalkerScreen : public kit::ViewController,
                     public kit::UserNotificationCenterDelegate,
                     public kit::SpeechSynthesizerDelegate {
public:
    TalkerScreen();
    ~TalkerScreen() override;

    // Presents a notification that arrives while the application is in front as a banner only.
    void willPresentNotification(const kit::NotificationRequest& request,
                                 std::function<void(unsigned options)> completion) override;

    std::vector<std::string> resultList;
    std::shared_ptr<kit::InterstitialAd> interstitial;
    kit::AdRequest adRequest;
    std::shared_ptr<kit::Timer> timer;  // the current wait
    kit::Image::Ptr radarGif = kit::Image::empty();
    std::shared_ptr<kit::ManagedObjectContext> managedObjextContext;
    std::vector<kit::Image::Ptr> imgarray;

    kit::Outlet<kit::ImageView> title01, title02;
    kit::Outlet<kit::Button> btStart, btStop;
    kit::Outlet<kit::ImageView> topRojo, imgRadar;
    kit::Outlet<kit::TextView> textHere;

    std::uint64_t session() const { return m_session; }

protected:
    // Starts loading the engines a word needs as the screen opens (a tab's screen loads before it
    // is shown), so that they are ready by the time Start is tapped.
    void viewWillAppear(bool animated) override;
    // The engines a word needs, in the order they load.
    virtual std::span<const kit::Engine> wordEngines() const = 0;

    // Loading steps, each as the talkers order them.
    void becomeNotificationDelegate();
    void loadRedLightFrames();
    void loadInterstitial();
    void logLanguage();
    void loadRadarAndRedLight();
    void takeRecordsContext();
    void showTitleForRegion();

    // The wait's look: red light running and the radar animating, or both still.
    void showWaiting();
    void showStill();
    // Starts a new session (ending the current one) and returns its number.
    std::uint64_t openSession();
    void closeSession() { ++m_session; }
    // Schedules `timer` as a one-shot wait of `seconds` after which the word comes, if this
    // session still runs.
    void scheduleWait(double seconds);
    // Runs `step` after `seconds` on the main queue, if the screen and this session are still there.
    void afterInSession(double seconds, std::function<void(TalkerScreen&)> step);
    void cancelWait();
    // The card-reading pop-up from the phone interface file, over the current context.
    void presentCardReading();
    // Whether the engines a word needs can be loaded. If one cannot, the reason takes the word's
    // place on screen and goes to the console, and the session does not start.
    bool enginesReady();
    // Draws the wait before a word: 20 to 38 seconds, with its console line.
    static double drawWait();
    virtual void listenWordsStep() = 0;

private:
    std::uint64_t m_session = 0;
};
