/*
 * Drives a spirit-box screen from playButton. Turning it on needs the media engine, starts a
 * random foreground and background clip, then tunes in. Tuning in shows a HUD and the red light
 * and, 1.5 s later, the 949-frame static, whose upcoming frames are decoded ahead on a timer.
 * Ghost images then fade in, stay, fade out and return after a random pause. m_run and m_visuals
 * are counters: toggling and leaving bump m_run, stopping the visuals bumps m_visuals, and delayed
 * blocks capture both and act only while runLasts accepts them. Clip completions arrive as
 * notifications and, while the box is on, restart their layer with a new clip.
 */
#include "talk/ZorireBox.h"

#include <fmt/format.h>

#include <algorithm>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"
#include "kit/core/Random.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/NavigationController.h"
#include "ui/MyAlertViewController.h"

KIT_REGISTER_CONTROLLER(ZorireBox);

namespace {

const char* const kDefaultInterstitialUnit = "ca-app-pub-3940256099942544/4411468910";
constexpr int kStaticFrames = 949;
constexpr double kStaticCycle = 32.0;
// The window of frames decoded ahead moves every second frame of the static.
constexpr double kAheadPeriod = 2 * kStaticCycle / kStaticFrames;
// Tuning in lasts 1.5 s before the static starts. The first ghost comes 6 s after that; each ghost
// fades for 1.8 s and stays 3 s. A toggle is locked for 0.5 s after the previous accepted one.
constexpr double kTuning = 1.5;
constexpr double kFirstGhost = 6.0;
constexpr double kGhostFade = 1.8;
constexpr double kGhostShown = 3.0;
constexpr double kUnlock = 0.5;

// The static's frame n (from 1): "00001".
std::string staticFrameName(int n) {
    // Zero-padded to five digits; for example, 949 gives "00949".
    return fmt::format("{:05d}", n);
}

}  // namespace

const char* const ZorireBox::kInfoTitle = "The EVP sounds";
const char* const ZorireBox::kInfoMessage =
    "Pay attention to the images showing up. Enjoy with the Electronic Voice Phenomena. This content has "
    "enhancement of high, mid, and low range frequencies. It was also applied  other filters to create unique "
    "sound characteristics to help layer the audio and create an environment suitable for spirit communication. "
    "The audio itself is made up of phonemes, partial words, reverse audio, foreign languages, and other parts of "
    "speech that can help spirits communicate. Besides some basic phonetic sounds such as ne, na, no, da, do, di, "
    "ma, tan, etc. There are NO REAL WORDS of phrases contained in the sound banks.";

ZorireBox::ZorireBox() {
    // Inert timers stand in until the ghosts start, so invalidate always has an object to act on.
    timerCreateGhost = kit::Timer::make(0, false, [](kit::Timer&) {});
    timerScheduleNextGhost = kit::Timer::make(0, false, [](kit::Timer&) {});
    outlet("imgViewTvSnow", imgViewTvSnow);
    outlet("playButton", playButton);
    outlet("btStart", btStart);
    outlet("btStop", btStop);
    outlet("topRojo", topRojo);
    outlet("btPlay", btPlay);
    action("actionStart", [this](kit::View* sender) { actionStart(sender); });
    action("actionStop", [this](kit::View* sender) { actionStop(sender); });
    action("actionShowInfo", [this](kit::View* sender) { actionShowInfo(sender); });
    action("toggleButton", [this](kit::View*) { toggleButton(); });
}

ZorireBox::~ZorireBox() {
    // The observer, both ghost timers and the decoding ahead all end with the box.
    if (m_observer) kit::NotificationCenter::defaultCenter().removeObserver(m_observer);
    timerCreateGhost->invalidate();
    timerScheduleNextGhost->invalidate();
    stopDecodingAhead();
}

std::vector<std::string> ZorireBox::staticFrameNames() {
    std::vector<std::string> names;
    names.reserve(kStaticFrames);
    for (int n = 1; n <= kStaticFrames; ++n) names.push_back(staticFrameName(n));
    return names;
}

std::string ZorireBox::foregroundClipName() {
    auto& random = kit::Random::shared();
    // Seven of ten draws give an evpout clip numbered by uniformInt(1, 213); the other three give
    // a silence clip.
    if (random.uniform(10) >= 3) return fmt::format("evpout{}.m4a", random.uniformInt(1, 213));
    return fmt::format("evpoutsilence{}.m4a", random.uniformInt(1, 3));
}

std::string ZorireBox::backgroundClipName() {
    auto& random = kit::Random::shared();
    // The same split: seven in ten draws give a background clip, otherwise the fixed silence clip.
    if (random.uniform(10) >= 3) return fmt::format("background{}M.mp3", random.uniformInt(1, 7));
    return "silence1.m4a";
}

void ZorireBox::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Landscape on load; viewWillDisappear turns back to portrait.
    kit::Application::shared().setDeviceOrientation(kit::Orientation::LandscapeRight);
    auto weak = kit::weakSelf(this);
    // The observer holds the box weakly and is removed in the destructor. Completions go to
    // handleCompletion, which sorts out whose player finished.
    m_observer = kit::NotificationCenter::defaultCenter().addObserver(SoundDidFinishPlayingNotification, nullptr,
                                                                      [weak](const kit::Notification& n) {
                                                                          if (auto self = weak.lock())
                                                                              self->handleCompletion(n);
                                                                      });
    // The ad unit comes from configuration when present, else the built-in default. The ad is kept
    // only if the box is still alive and loading succeeded.
    auto unit = kit::Config::shared().get("interstitial_ad_unit_id", kDefaultInterstitialUnit);
    kit::InterstitialAd::load(
        unit, adRequest, [weak](std::shared_ptr<kit::InterstitialAd> ad, std::optional<kit::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                kit::log("Failed to load interstitial ad with error: " + error->localizedDescription());
                return;
            }
            self->interstitial = ad;
        });
    // Frames topRojo01 to topRojo08; a missing image is logged and skipped, so the red light may
    // run on fewer frames.
    for (int n = 1; n <= 8; ++n) {
        auto name = fmt::format("topRojo{:02d}", n);
        if (auto img = kit::Image::named(name))
            imgarray.push_back(img);
        else
            kit::log("ZorireBox: the image " + name + " is missing");
    }
    if (topRojo) {
        topRojo->animationImages = imgarray;
        topRojo->animationDuration = 1.5;
        topRojo->animationRepeatCount = 0;
    }
    // A label built in code and hidden until the media engine is found missing;
    // viewDidLayoutSubviews places it.
    soundMessage = std::make_shared<kit::Label>();
    soundMessage->name = "soundMessage";
    soundMessage->setNumberOfLines(0);
    soundMessage->setTextAlignment(kit::TextAlignment::Center);
    soundMessage->setTextColor(kit::Color::whiteColor());
    soundMessage->setHidden(true);
    view()->addSubview(soundMessage);
    if (playButton)
        playButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
            if (auto self = weak.lock()) self->toggleButton();
        });
}

void ZorireBox::viewDidLayoutSubviews() {
    kit::ViewController::viewDidLayoutSubviews();
    // The scrim covers from the top to the bottom of a shown navigation bar. With the bar hidden,
    // the scrim is left as it is and the label goes below the safe area.
    auto* scrim = view()->viewNamed("barScrim");
    auto* nav = navigationController();
    double top = view()->safeAreaInsets().top;
    if (nav && !nav->navigationBarHidden) {
        kit::Rect bar = nav->navigationBar()->convertRect(nav->navigationBar()->bounds(), view().get());
        top = std::max(0.0, bar.maxY());
        if (scrim) scrim->setFrame({0, 0, view()->bounds().width(), top});
    }
    // Below the bar, across the middle of the screen.
    if (soundMessage) {
        // For example, an 844-wide view gives width min(804, 560) = 560 and x = 142; a 390-wide
        // one gives 350 and x = 20.
        double width = std::min(view()->bounds().width() - 40, 560.0);
        soundMessage->setFrame({(view()->bounds().width() - width) / 2, top + 12, width, 90});
        view()->bringSubviewToFront(soundMessage.get());
    }
}

void ZorireBox::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    kit::log("ZorireBox. ViewDidAppear!!");
}

void ZorireBox::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
}

void ZorireBox::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    // Leaving stops the decoding, the ghost and the red light before the sounds. It then bumps
    // both counters, so no delayed block from this run restarts the static or a ghost.
    stopDecodingAhead();
    if (myGhostImageView) myGhostImageView->removeFromSuperview();
    if (redLightRunning()) {
        topRojo->stopAnimating();
        if (imgViewTvSnow) imgViewTvSnow->stopAnimating();
        kit::log("Pause...");
        timerScheduleNextGhost->invalidate();
        timerCreateGhost->invalidate();
    }
    stopSounds();
    isOn = false;
    ++m_run;
    ++m_visuals;
    if (playButton) {
        playButton->setImage(kit::Image::named("buttonOff2"));
        playButton->imageName = "buttonOff2";
    }
    kit::Application::shared().setDeviceOrientation(kit::Orientation::Portrait);
}

void ZorireBox::toggleButton() {
    kit::log("Function toggleButton pressed");
    // A press within 0.5 s of the previous accepted one is ignored. The unlock block re-enables
    // toggling only if the box still exists.
    if (!isButtonClickable) return;
    isButtonClickable = false;
    auto weak = kit::weakSelf(this);
    kit::DispatchQueue::main().asyncAfter(kUnlock, [weak] {
        if (auto self = weak.lock()) self->isButtonClickable = true;
    });
    isOn = !isOn;
    // Bumping m_run makes every delayed block of the previous on-period stale, whichever way the
    // toggle goes.
    ++m_run;
    const char* image = isOn ? "buttonOn2" : "buttonOff2";
    if (playButton) {
        playButton->setImage(kit::Image::named(image));
        playButton->imageName = image;
    }
    if (isOn) {
        // Without the engine that plays its clips the box cannot sound at all: like the talkers,
        // it says why on the screen and stays off.
        if (auto engine = kit::requireEngine(kit::Engine::Media); !engine) {
            kit::log("Sound initialization failed with error: " + engine.error().localizedDescription());
            if (soundMessage) {
                soundMessage->setText(engine.error().localizedDescription());
                soundMessage->setHidden(false);
            }
            // isOn and the button image return to off; nothing has been started yet.
            isOn = false;
            if (playButton) {
                playButton->setImage(kit::Image::named("buttonOff2"));
                playButton->imageName = "buttonOff2";
            }
            return;
        }
        if (soundMessage) soundMessage->setHidden(true);
        // A clip that cannot be opened is said on the console; the static and the ghosts run
        // regardless.
        kit::Error error;
        // The foreground goes first. If it fails, the background is not tried, and only that error
        // is logged.
        if (!startClip(Layer::Foreground, &error) || !startClip(Layer::Background, &error))
            kit::log("Sound initialization failed with error: " + error.localizedDescription());
        tuneIn();
    } else {
        // Off ends the visuals and both players, so a later completion finds neither slot and is
        // ignored.
        stopVisuals();
        stopSounds();
    }
}

bool ZorireBox::startClip(Layer layer, kit::Error* error) {
    bool front = layer == Layer::Foreground;
    std::string name = front ? foregroundClipName() : backgroundClipName();
    kit::log(std::string(front ? "Foreground: Se va a oir " : "Background: Se va a oir ") + name);
    // slot is a reference to sound1 or sound2, so the new player replaces the right layer.
    auto& slot = front ? sound1 : sound2;
    if (slot) {
        // The old player is stopped through a copy, and it is released only if the slot still
        // holds it afterwards.
        auto old = slot;
        old->stop();
        if (slot == old) slot.reset();
    }
    auto made = AudioPlayer::initWithFileName(name);
    if (!made) {
        // The error is filled only when a pointer is given.
        if (error) *error = made.error();
        return false;
    }
    slot = *made;
    slot->play(0);
    return true;
}

void ZorireBox::handleCompletion(const kit::Notification& notification) {
    // Only this box's own players lead on: a report of another screen's player, or of one this
    // box has let go, is not ours to act on.
    AudioPlayer* player = nullptr;
    Layer layer = Layer::Foreground;
    if (sound1 && notification.object == sound1.get()) {
        player = sound1.get();
    } else if (sound2 && notification.object == sound2.get()) {
        player = sound2.get();
        layer = Layer::Background;
    }
    if (!player || !player->name) return;
    auto it = notification.userInfo.find(SoundDidFinishPlayingSuccessKey);
    // A report without the success key is ignored, and a value that does not read as a bool counts
    // as failure.
    if (it == notification.userInfo.end()) return;
    bool success = it->second.toBool().value_or(false);
    std::string finished = *player->name;
    kit::log("AudioPlayer with name '" + finished +
             "' did finish playing with success: " + (success ? "true" : "false"));
    // Only a successful finish while the box is on starts a new random clip on the same layer.
    if (!success || !isOn) return;
    kit::Error error;
    if (!startClip(layer, &error))
        kit::log("Function handleCompletion: Sound initialization failed: " + finished +
                 " Error: " + error.localizedDescription());
}

void ZorireBox::tuneIn() {
    // The HUD shows at once. Its labels and the red light wait for the next pass of the main
    // queue, and the red light starts only if neither counter moved meanwhile.
    auto hud = kit::ProgressHUD::show(view().get(), true);
    hud->name = "myHud";
    myHud = hud;
    auto weak = kit::weakSelf(this);
    std::weak_ptr<kit::ProgressHUD> weakHud = hud;
    unsigned run = m_run, visuals = m_visuals;
    kit::DispatchQueue::main().async([weak, weakHud, run, visuals] {
        auto self = weak.lock();
        auto hud = weakHud.lock();
        if (!self || !hud) return;
        hud->setLabelText("Tuning in...");
        hud->setDetailsLabelText("Please wait");
        hud->userInteractionEnabled = false;
        hud->show(true);
        if (self->runLasts(run, visuals) && self->topRojo) self->topRojo->startAnimating();
    });
    // After 1.5 s the HUD is hidden in any case, but the static starts only if the run is still
    // current; toggling off within that time skips it.
    kit::DispatchQueue::main().asyncAfter(kTuning, [weak, weakHud, run, visuals] {
        if (auto hud = weakHud.lock()) hud->hide(true);
        auto self = weak.lock();
        if (self && self->runLasts(run, visuals)) self->startTvSnow();
    });
    // The static's first frames are decoded on worker threads while the box tunes in, so that
    // drawing them does not have to.
    decodeFramesAhead();
}

void ZorireBox::startTvSnow() {
    if (!imgViewTvSnow) return;
    // Taken by name: each frame is only measured here and decoded when it is first drawn.
    std::vector<kit::Image::Ptr> frames;
    frames.reserve(kStaticFrames);
    for (const auto& name : staticFrameNames()) {
        auto img = kit::Image::named(name);
        if (!img) kit::log("ZorireBox: the static frame " + name + " cannot be read");
        frames.push_back(std::move(img));  // a gap keeps the previous frame on screen
    }
    // Nearest filtering scales the static's pixels without smoothing.
    imgViewTvSnow->layer()->setMagnificationFilter(kit::ImageFilter::Nearest);
    imgViewTvSnow->animationImages = std::move(frames);
    imgViewTvSnow->animationDuration = kStaticCycle;
    imgViewTvSnow->animationRepeatCount = 0;
    imgViewTvSnow->startAnimating();
    auto weak = kit::weakSelf(this);
    // The next frames keep being decoded ahead as the static plays.
    decodeFramesAhead();
    // Any earlier decode-ahead timer is replaced, so only one repeats.
    if (m_aheadTimer) m_aheadTimer->invalidate();
    m_aheadTimer = kit::Timer::scheduled(kAheadPeriod, true, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->decodeFramesAhead();
    });
    timerScheduleNextGhost->invalidate();
    timerScheduleNextGhost = kit::Timer::scheduled(kFirstGhost, false, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->createGhost();
    });
}

void ZorireBox::decodeFramesAhead() {
    std::vector<kit::Image::Ptr> next;
    next.reserve(kFramesAhead);
    // While the static plays, the window starts at the shown frame and wraps: at 947 of 949 frames
    // it takes 947, 948, 0, 1 and on. Before that, frames are taken by name from "00001".
    if (imgViewTvSnow && imgViewTvSnow->isAnimating() && !imgViewTvSnow->animationImages.empty()) {
        // From the frame shown now, round the loop.
        const auto& frames = imgViewTvSnow->animationImages;
        const size_t at = imgViewTvSnow->currentFrameIndex();
        for (int k = 0; k < kFramesAhead; ++k) next.push_back(frames[(at + size_t(k)) % frames.size()]);
    } else {
        for (int n = 1; n <= kFramesAhead && n <= kStaticFrames; ++n)
            next.push_back(kit::Image::named(staticFrameName(n)));
    }
    m_framesAhead.prefetch(next);
}

void ZorireBox::stopDecodingAhead() {
    if (m_aheadTimer) m_aheadTimer->invalidate();
    m_framesAhead.cancel();
}

void ZorireBox::createGhost() {
    if (!imgViewTvSnow) return;
    auto& random = kit::Random::shared();
    // uniform(18) picks ghost01 to ghost18.
    int a = static_cast<int>(random.uniform(18));
    std::string name = fmt::format("ghost{:02d}", a + 1);
    auto image = kit::Image::named(name);
    if (myGhostImageView) myGhostImageView->setImage(nullptr);
    auto weak = kit::weakSelf(this);
    // A ghost whose pixels cannot be loaded is skipped. The next try comes after 3 + 1.8 + 8 +
    // uniform(7) s, that is, 12.8 to 18.8 s.
    if (!image || !image->loadPixels()) {
        // No ghost this round; the next comes as if this one had been shown.
        kit::log("ZorireBox: the ghost image " + name + " cannot be read");
        myGhostImageView.reset();
        timerScheduleNextGhost->invalidate();
        double next = kGhostShown + kGhostFade + 8 + random.uniform(7);
        timerScheduleNextGhost = kit::Timer::scheduled(next, false, [weak](kit::Timer&) {
            if (auto self = weak.lock()) self->createGhost();
        });
        return;
    }
    auto ghost = kit::View::create<kit::ImageView>(image);
    ghost->imageName = name;
    ghost->name = "myGhostImageView";
    myGhostImageView = ghost;
    // Half the ghosts are 130 by 195 and half 80 by 120. Their position ranges depend on size and
    // on whether the device is in landscape.
    bool large = random.uniform(2) == 1;
    bool landscape = kit::isLandscape(kit::Application::shared().deviceOrientation());
    double x, y, w, h;
    if (large) {
        w = 130, h = 195;
        x = landscape ? 50 + random.uniformInt(0, 450) : 20 + random.uniformInt(0, 200);
        y = landscape ? 20 + random.uniformInt(0, 50) : 20 + random.uniformInt(0, 185);
    } else {
        w = 80, h = 120;
        x = landscape ? 50 + random.uniformInt(0, 530) : 20 + random.uniformInt(0, 250);
        y = landscape ? 20 + random.uniformInt(0, 225) : 20 + random.uniformInt(0, 270);
    }
    ghost->setFrame({x, y, w, h});
    ghost->setAlpha(0);
    imgViewTvSnow->addSubview(ghost);
    // The ghost fades only to half opacity.
    kit::View::animate(kGhostFade, [ghost] { ghost->setAlpha(0.5); });
    // After 3 s on screen, the fade-out and the next ghost are scheduled.
    timerCreateGhost->invalidate();
    timerCreateGhost = kit::Timer::scheduled(kGhostShown, false, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->scheduleRemoveAndCreateGhost();
    });
}

void ZorireBox::scheduleRemoveAndCreateGhost() {
    if (!myGhostImageView) return;
    // The ghost is captured now, so it is removed after its 1.8 s fade even if a newer ghost has
    // taken myGhostImageView.
    auto ghost = myGhostImageView;
    kit::View::animate(kGhostFade, [ghost] { ghost->setAlpha(0); });
    auto weak = kit::weakSelf(this);
    std::weak_ptr<kit::ImageView> weakGhost = ghost;
    unsigned run = m_run, visuals = m_visuals;
    kit::DispatchQueue::main().asyncAfter(kGhostFade, [weak, weakGhost, run, visuals] {
        if (auto g = weakGhost.lock()) g->removeFromSuperview();
        auto self = weak.lock();
        // The next ghost comes 8 to 14 s later, and only if neither counter moved during the fade.
        if (!self || !self->runLasts(run, visuals)) return;
        int b = static_cast<int>(kit::Random::shared().uniform(7));
        self->timerScheduleNextGhost->invalidate();
        self->timerScheduleNextGhost = kit::Timer::scheduled(8 + b, false, [weak](kit::Timer&) {
            if (auto s = weak.lock()) s->createGhost();
        });
    });
}

// Starting is done by toggleButton; this action does nothing.
void ZorireBox::actionStart(kit::View*) {}

void ZorireBox::actionStop(kit::View*) {
    // Only the visuals stop; the clips and isOn are left as they are.
    stopVisuals();
}

bool ZorireBox::redLightRunning() const {
    return topRojo && topRojo->isAnimating();
}

void ZorireBox::stopVisuals() {
    // Whatever is pending from the visuals of this run ends here too.
    ++m_visuals;
    // Decoding ahead stops even when the red light is not running, which covers a tune-in that has
    // not reached the static.
    stopDecodingAhead();
    if (!redLightRunning()) return;
    topRojo->stopAnimating();
    if (imgViewTvSnow) imgViewTvSnow->stopAnimating();
    kit::log("Pause...");
    timerScheduleNextGhost->invalidate();
    timerCreateGhost->invalidate();
    if (myGhostImageView) myGhostImageView->removeFromSuperview();
}

void ZorireBox::stopSounds() {
    // Each player is stopped through a copy before its slot is released.
    if (auto s = sound1) {
        s->stop();
        sound1.reset();
    }
    if (auto s = sound2) {
        s->stop();
        sound2.reset();
    }
}

void ZorireBox::actionShowInfo(kit::View*) {
    auto alert = MyAlertViewController::make(kInfoTitle, kInfoMessage, std::string("penta1-Metal"),
                                             kit::AlertStyle::Alert, MyAlertViewController::appStyleSettings());
    // OK has no handler of its own.
    alert->addAction({"OK", kit::AlertActionStyle::Default, nullptr});
    present(alert, true);
}
