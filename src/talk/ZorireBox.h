#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/ImagePrefetcher.h"
#include "kit/services/InterstitialAd.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/ProgressHUD.h"
#include "talk/AudioPlayer.h"

// The spirit box: television static, a red light and fading ghosts over two endless layers of
// random clips (voices in front, background sounds behind), switched by one button. The one
// screen that may turn to landscape.
class ZorireBox : public kit::ViewController, public Rotatable {
public:
    ZorireBox();
    ~ZorireBox() override;
    std::string className() const override { return "ZorireBox"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The dark backdrop behind the navigation bar ("barScrim") follows the bar's height, so the
    // back button and the title stay readable over the moving static.
    void viewDidLayoutSubviews() override;

    void toggleButton();
    void handleCompletion(const kit::Notification& notification);
    void createGhost();
    void scheduleRemoveAndCreateGhost();
    void actionStart(kit::View* sender);
    void actionStop(kit::View* sender);
    void actionShowInfo(kit::View* sender);

    std::shared_ptr<kit::ImageView> myGhostImageView;
    std::shared_ptr<kit::Timer> timerCreateGhost;
    std::shared_ptr<kit::Timer> timerScheduleNextGhost;
    kit::Outlet<kit::ImageView> imgViewTvSnow;
    kit::Outlet<kit::Button> playButton;
    std::shared_ptr<kit::ProgressHUD> myHud;
    std::shared_ptr<kit::InterstitialAd> interstitial;
    kit::AdRequest adRequest;
    kit::Outlet<kit::Button> btStart;
    kit::Outlet<kit::Button> btStop;
    kit::Outlet<kit::ImageView> topRojo;
    std::vector<kit::Image::Ptr> imgarray;
    std::shared_ptr<AudioPlayer> sound1;  // foreground
    std::shared_ptr<AudioPlayer> sound2;  // background
    bool isOn = false;
    bool isButtonClickable = true;
    // Declared by the screen and never used.
    kit::Outlet<kit::Button> btPlay;
    bool playing = false;
    // Why the box cannot sound (its sounds cannot be played: the media engine is missing), over
    // the picture; hidden while there is nothing to say.
    std::shared_ptr<kit::Label> soundMessage;

    static const char* const kInfoTitle;
    static const char* const kInfoMessage;
    // The static's frame names, "00001" to "00949".
    static std::vector<std::string> staticFrameNames();
    // How many static frames are kept decoded ahead of the one shown (on worker threads, from the
    // tuning on).
    static constexpr int kFramesAhead = 4;
    // Static frames being decoded ahead now, and frames decoded ahead and held.
    int framesBeingDecodedAhead() const { return m_framesAhead.pending(); }
    int framesDecodedAhead() const { return m_framesAhead.held(); }
    // How many frames are decoded ahead (kFramesAhead unless changed; 0 leaves every frame to be
    // decoded when drawn).
    void setFramesAhead(int count) { m_framesAhead.setMaxImages(count); }
    // Clip names, each drawn anew through the shared random source.
    static std::string foregroundClipName();
    static std::string backgroundClipName();

private:
    enum class Layer { Foreground, Background };
    // Replaces the layer's player with one for a new clip and starts it; false when the clip
    // cannot be opened (the error in `error`).
    bool startClip(Layer layer, kit::Error* error);
    void tuneIn();
    void startTvSnow();
    // Has the frames from the one shown now (the first before the static starts) decoded ahead.
    void decodeFramesAhead();
    void stopDecodingAhead();
    void stopVisuals();
    void stopSounds();
    bool redLightRunning() const;
    // A step scheduled by a run of the box goes on only while that run lasts.
    bool runLasts(unsigned run, unsigned visuals) const { return isOn && m_run == run && m_visuals == visuals; }

    kit::ImagePrefetcher m_framesAhead{kFramesAhead};
    std::shared_ptr<kit::Timer> m_aheadTimer;
    kit::NotificationCenter::ObserverId m_observer = 0;
    unsigned m_run = 0;      // moves on every switching on and off, and on leaving
    unsigned m_visuals = 0;  // moves whenever the visuals are stopped
};
