// The spirit box on the manual clock, with a seeded random source and the capture sink.
#include "talk/ZorireBox.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>

#include "../kit/audio/AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Paths.h"
#include "kit/core/Random.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "ui/MyAlertViewController.h"

namespace {

using namespace kit::test;

// The shared random source is seeded with 31, so clip choices and ghost positions repeat from run
// to run. The box is pushed over a plain root controller so that it can be popped back.
class ZorireBoxTest : public CaptureAudioTest {
protected:
    void SetUp() override {
        CaptureAudioTest::SetUp();
        kit::Random::shared().seed(31);
        auto sb = kit::Storyboard::load("Main");
        ASSERT_TRUE(sb.ok()) << sb.error().description;
        storyboard = *sb;
        box = std::dynamic_pointer_cast<ZorireBox>(storyboard->instantiateViewController("ZorireBox"));
        ASSERT_TRUE(box);
        nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        window = kit::Window::make();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(box, false);
        runDue();
    }
    // The box asks for landscape when loaded, so portrait is restored for the next test.
    void TearDown() override {
        box.reset();
        nav.reset();
        window.reset();
        kit::Device::current().orientation = kit::Orientation::Portrait;
        CaptureAudioTest::TearDown();
    }
    // Counts the console lines that start with the prefix.
    int count(const std::string& prefix) const {
        auto lines = kit::Console::shared().lines();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    // Renders the output for `seconds` (the players' sound) and lets the finish reports arrive.
    void play(double seconds) {
        // The frame count is the seconds times the output rate. runDue afterwards delivers any
        // finish notices posted during the render.
        kit::AudioSystem::shared().render(static_cast<int>(seconds * kit::AudioSystem::outputFormat().sampleRate));
        runDue();
    }
    // The largest absolute sample over all channels, from frame `from` on.
    double peak(const kit::AudioPCMBuffer& b, int from = 0) const {
        float m = 0;
        for (int c = 0; c < b.format().channels; ++c)
            for (int i = from; i < b.frameLength(); ++i) m = std::max(m, std::abs(b.channelData(c)[i]));
        return m;
    }
    // The opacity on screen now (an animation running on the layer, else the model value).
    static double shownAlpha(const kit::View& v) {
        // The value of the running "view.opacity" animation at the time elapsed since it began.
        // The model alpha is used when there is no animation or it yields no value.
        auto a = v.layer()->animation("view.opacity");
        if (a)
            if (auto value = a->valueAt(kit::RunLoop::main().now() - a->startedAt)) return *value;
        return v.alpha();
    }
    void press() { box->toggleButton(); }
    // Frame names are one-based and five digits, so index 0 is "00001".
    static kit::Image::Ptr staticFrame(int index) { return kit::Image::named(fmt::format("{:05d}", index + 1)); }
    // The static frames (of the first `count`) whose pixels are held.
    static std::vector<int> residentFrames(int count) {
        std::vector<int> r;
        for (int i = 0; i < count; ++i)
            if (staticFrame(i)->isResident()) r.push_back(i);
        return r;
    }
    // Dropping the pixels first means any frame found resident later was decoded by the box.
    static void dropFrames(int count) {
        for (int i = 0; i < count; ++i) staticFrame(i)->discardPixels();
    }
    // Pumps the run loop (the clock stands still) until the frames decoded ahead on workers have
    // been handed over.
    void waitForFramesAhead() {
        // Gives up after 20 units of run-loop time.
        ASSERT_TRUE(kit::RunLoop::main().runUntil(
            [&] { return box->framesBeingDecodedAhead() == 0 && kit::DispatchQueue::backgroundWorkInFlight() == 0; },
            20));
    }

    std::shared_ptr<kit::Storyboard> storyboard;
    std::shared_ptr<ZorireBox> box;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<kit::Window> window;
};

// Loading turns the device to landscape and sets up the red light, eight images over 1.5 s,
// without starting it. It also logs the appearance and the failed ad load, and Start and Stop are
// hidden.
TEST_F(ZorireBoxTest, LoadingAsksForLandscapeAndPreparesTheRedLight) {
    EXPECT_EQ(kit::Device::current().orientation, kit::Orientation::LandscapeRight);
    EXPECT_EQ(box->imgarray.size(), 8u);
    EXPECT_EQ(box->topRojo->animationImages.size(), 8u);
    EXPECT_DOUBLE_EQ(box->topRojo->animationDuration, 1.5);
    EXPECT_FALSE(box->topRojo->isAnimating());
    EXPECT_TRUE(consoleHas("ZorireBox. ViewDidAppear!!"));
    EXPECT_TRUE(consoleHas("Failed to load interstitial ad with error: No ad to show."));
    EXPECT_TRUE(box->btStart && box->btStart->isHidden());
    EXPECT_TRUE(box->btStop && box->btStop->isHidden());
}

// Presses within 0.5 s of the last accepted press are logged but ignored: the press at 0.3 s
// changes nothing. The press at 0.6 s switches off.
TEST_F(ZorireBoxTest, TwoPressesWithinHalfASecondSwitchOnce) {
    press();
    advance(0.3);
    press();
    EXPECT_TRUE(box->isOn);
    EXPECT_EQ(count("Function toggleButton pressed"), 2);
    EXPECT_EQ(count("Foreground: Se va a oir "), 1);
    EXPECT_EQ(box->playButton->imageName, "buttonOn2");
    advance(0.3);
    press();  // accepted again
    EXPECT_FALSE(box->isOn);
    EXPECT_EQ(box->playButton->imageName, "buttonOff2");
}

// Switching on starts both sounds at full volume and shows the tuning HUD, which blocks touches.
// The red light starts at once. The static waits 1.5 s, then plays 949 frames over 32 s, about
// 29.7 per second, with nearest-neighbour scaling. Until then, at most the frames decoded ahead
// have been decoded.
TEST_F(ZorireBoxTest, SwitchingOnTunesInThenStartsTheStaticDecodingOnlyItsFirstFrames) {
    const int64_t decodes = kit::Image::decodes();
    press();
    ASSERT_TRUE(box->sound1 && box->sound2);
    EXPECT_DOUBLE_EQ(box->sound1->volume(), 1.0);
    EXPECT_DOUBLE_EQ(box->sound2->volume(), 1.0);
    ASSERT_TRUE(box->myHud);
    runDue();
    EXPECT_EQ(box->myHud->labelText, "Tuning in...");
    EXPECT_EQ(box->myHud->detailsLabelText, "Please wait");
    EXPECT_FALSE(box->myHud->userInteractionEnabled);
    EXPECT_TRUE(box->topRojo->isAnimating());
    EXPECT_FALSE(box->imgViewTvSnow->isAnimating());
    advance(1.5);
    EXPECT_FALSE(box->myHud->isShowing());
    ASSERT_TRUE(box->imgViewTvSnow->isAnimating());
    EXPECT_EQ(box->imgViewTvSnow->animationImages.size(), 949u);
    EXPECT_DOUBLE_EQ(box->imgViewTvSnow->animationDuration, 32);
    EXPECT_EQ(box->imgViewTvSnow->layer()->magnificationFilter(), kit::ImageFilter::Nearest);
    EXPECT_LE(kit::Image::decodes() - decodes, ZorireBox::kFramesAhead)
        << "starting the static decodes no more than the first frames, ahead";
    // Both layers are heard.
    play(0.5);
    EXPECT_GT(peak(kit::AudioSystem::shared().captured()), 0.0);
}

// Switched off 1.5 s after switching on: both sounds are released with a finish notice each, and
// output is silent. The HUD stays hidden, and for 20 s there is no static, no frozen frame, no
// ghost and no new clip.
TEST_F(ZorireBoxTest, SwitchingOffAfterOneSecondStopsAtOnceAndShowsNothingLater) {
    press();
    play(1.0);
    advance(1.0);
    ASSERT_TRUE(box->sound1 && box->sound2);
    kit::Console::shared().clear();
    advance(0.5);  // the lock ends
    press();
    EXPECT_FALSE(box->sound1);
    EXPECT_FALSE(box->sound2);
    EXPECT_EQ(count("AudioPlayer with name '"), 2) << "two finish notices";
    kit::AudioSystem::shared().clearCapture();
    play(0.5);
    EXPECT_EQ(peak(kit::AudioSystem::shared().captured()), 0.0) << "silence after off";
    advance(0.1);  // the 1.5 s mark after switching on
    EXPECT_FALSE(box->myHud->isShowing());
    advance(20);
    EXPECT_FALSE(box->imgViewTvSnow->isAnimating());
    EXPECT_EQ(box->imgViewTvSnow->displayedImage(), nullptr) << "no frozen static frame";
    EXPECT_FALSE(box->myGhostImageView);
    EXPECT_EQ(count("Foreground: Se va a oir "), 0) << "no new clip";
}

// The back button and the title sit on a dark backdrop as tall as the navigation bar, not on the
// moving static.
TEST_F(ZorireBoxTest, TheBarHasADarkBackdropOverTheStatic) {
    // The backdrop must reach the bar's bottom edge within 0.5 points and span the full width. It
    // must be dark and mostly opaque, and sit later in the subviews than the static so that it is
    // drawn over it.
    window->layoutIfNeeded();
    auto* scrim = box->view()->viewNamed("barScrim");
    ASSERT_NE(scrim, nullptr);
    kit::Rect bar = nav->navigationBar()->convertRect(nav->navigationBar()->bounds(), box->view().get());
    EXPECT_NEAR(scrim->frame().maxY(), bar.maxY(), 0.5);
    EXPECT_EQ(scrim->frame().width(), box->view()->bounds().width());
    EXPECT_GE(scrim->backgroundColor().a, 0.6);
    EXPECT_LT(scrim->backgroundColor().r, 0.2);
    auto& subs = box->view()->subviews();
    auto at = [&](const kit::View* v) {
        return std::find_if(subs.begin(), subs.end(), [&](auto& s) { return s.get() == v; }) - subs.begin();
    };
    EXPECT_GT(at(scrim), at(box->imgViewTvSnow.get().get())) << "over the static";
}

// Whichever clip ends first is replaced only on its own layer. A foreground replacement is named
// from "evpout". A finish notice from a player the box does not own logs nothing and starts no
// clip, so there are still three clips in all.
TEST_F(ZorireBoxTest, EachLayerChainsOnlyItself) {
    press();
    runDue();
    auto front = box->sound1, back = box->sound2;
    ASSERT_TRUE(front && back);
    // Play until the shorter clip ends; only its own layer moves on.
    double shorter = std::min(front->duration(), back->duration());
    bool frontEnds = front->duration() <= back->duration();
    play(shorter + 0.1);
    EXPECT_EQ(count("AudioPlayer with name '" + *(frontEnds ? front : back)->name +
                    "' did finish playing with success: true"),
              1);
    if (frontEnds) {
        EXPECT_NE(box->sound1, front);
        EXPECT_EQ(box->sound2, back);
        EXPECT_EQ(count("Foreground: Se va a oir "), 2);
        EXPECT_EQ(count("Background: Se va a oir "), 1);
        EXPECT_EQ(box->sound1->name->rfind("evpout", 0), 0u);
    } else {
        EXPECT_EQ(box->sound1, front);
        EXPECT_NE(box->sound2, back);
        EXPECT_EQ(count("Background: Se va a oir "), 2);
    }
    // A finish report of a player that is not the box's starts nothing.
    auto stranger = AudioPlayer::initWithFileName("silence1.m4a");
    ASSERT_TRUE(stranger);
    (*stranger)->play(0);
    runDue();
    (*stranger)->stop();
    kit::NotificationCenter::defaultCenter().post(SoundDidFinishPlayingNotification, stranger->get(),
                                                  {{SoundDidFinishPlayingSuccessKey, kit::Value(true)}});
    EXPECT_EQ(count("AudioPlayer with name 'silence1.m4a'"), 0);
    EXPECT_EQ(count("Foreground: Se va a oir ") + count("Background: Se va a oir "), 3);
}

// Each foreground and silence clip name is planted in an added resource folder as a one-byte file.
// Whichever clip the seeded draw picks fails to open, so one failure line is logged and the
// background layer is never tried. The static still starts 1.5 s after switching on.
TEST_F(ZorireBoxTest, AForegroundClipThatCannotBeOpenedLeavesBothLayersSilent) {
    TempDir broken;
    for (int n = 1; n <= 213; ++n) std::ofstream(broken.path() / ("evpout" + std::to_string(n) + ".m4a")) << "x";
    for (int n = 1; n <= 3; ++n) std::ofstream(broken.path() / ("evpoutsilence" + std::to_string(n) + ".m4a")) << "x";
    kit::Paths::addResourceDir(broken.path());
    press();
    EXPECT_EQ(count("Sound initialization failed with error: "), 1);
    EXPECT_FALSE(box->sound1);
    EXPECT_FALSE(box->sound2) << "the background is not tried";
    EXPECT_EQ(count("Background: Se va a oir "), 0);
    advance(1.5);
    EXPECT_TRUE(box->imgViewTvSnow->isAnimating()) << "the static runs regardless";
}

// A ghost appears 6 s after the static starts, at opacity 0. It fades to 0.5 over 1.8 s and holds
// until 3 s, then fades out and is removed by 4.8 s. The next ghost comes 8 to 14 s after that:
// 4.8 + 8 = 12.8 and 4.8 + 14 = 18.8.
TEST_F(ZorireBoxTest, GhostsFadeInHoldFadeOutAndComeBack) {
    press();
    advance(1.5 + 6);
    auto ghost = box->myGhostImageView;
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->superview(), box->imgViewTvSnow.get().get());
    EXPECT_NEAR(shownAlpha(*ghost), 0.0, 1e-6);
    advance(0.9);
    EXPECT_GT(shownAlpha(*ghost), 0.05);
    EXPECT_LT(shownAlpha(*ghost), 0.45);
    advance(0.9);
    EXPECT_NEAR(shownAlpha(*ghost), 0.5, 1e-6);
    advance(1.19);
    EXPECT_NEAR(shownAlpha(*ghost), 0.5, 1e-6) << "still held just before 3 s";
    advance(0.02);
    advance(0.9);
    EXPECT_LT(shownAlpha(*ghost), 0.45) << "fading from 3 s";
    EXPECT_TRUE(ghost->superview());
    advance(0.9);
    EXPECT_FALSE(ghost->superview()) << "gone at 4.8 s";
    advance(7.99);
    EXPECT_EQ(box->myGhostImageView, ghost) << "no new ghost before 8 s";
    advance(6.02);
    EXPECT_NE(box->myGhostImageView, ghost) << "the next one by 14 s";
}

// 5000 ghosts per orientation come in two sizes, 80×120 and 130×195, with origins in ranges that
// depend on size and orientation. Both extremes of each range must be reached exactly, and both
// landscape orientations share the same ranges.
TEST_F(ZorireBoxTest, GhostPlacementFollowsTheDeviceOrientationInPoints) {
    press();
    advance(1.5);
    struct Case {
        kit::Orientation device;
        double minX, maxX, minY, maxY;  // of the frame's origin, both sizes
    };
    for (const auto& c : {Case{kit::Orientation::LandscapeRight, 50, 580, 20, 245},
                          Case{kit::Orientation::LandscapeLeft, 50, 580, 20, 245},
                          Case{kit::Orientation::Portrait, 20, 270, 20, 290}}) {
        kit::Device::current().orientation = c.device;
        double loX = 1e9, hiX = -1, loY = 1e9, hiY = -1;
        bool bothSizes[2] = {false, false};
        for (int i = 0; i < 5000; ++i) {
            box->createGhost();
            auto f = box->myGhostImageView->frame();
            bool large = f.width() == 130;
            bothSizes[large] = true;
            EXPECT_TRUE(large ? f.height() == 195 : (f.width() == 80 && f.height() == 120));
            // The table's ranges: large ghosts reach less far.
            double maxX = kit::isLandscape(c.device) ? (large ? 500 : 580) : (large ? 220 : 270);
            double maxY = kit::isLandscape(c.device) ? (large ? 70 : 245) : (large ? 205 : 290);
            ASSERT_LE(f.x(), maxX);
            ASSERT_LE(f.y(), maxY);
            ASSERT_GE(f.x(), c.minX);
            ASSERT_GE(f.y(), c.minY);
            loX = std::min(loX, f.x()), hiX = std::max(hiX, f.x());
            loY = std::min(loY, f.y()), hiY = std::max(hiY, f.y());
            // Whole frames stay inside the bounds the box promises.
            EXPECT_LE(f.maxX(), kit::isLandscape(c.device) ? 660 : 350);
            EXPECT_LE(f.maxY(), kit::isLandscape(c.device) ? 365 : 410);
            box->myGhostImageView->removeFromSuperview();
        }
        EXPECT_TRUE(bothSizes[0] && bothSizes[1]);
        EXPECT_EQ(loX, c.minX);
        EXPECT_EQ(hiX, c.maxX);
        EXPECT_EQ(loY, c.minY);
        EXPECT_EQ(hiY, c.maxY);
    }
}

// Switching off at 11 s, during the first ghost's fade-out, removes it at once and logs
// "Pause...". No further ghost comes in the next 30 s.
TEST_F(ZorireBoxTest, SwitchingOffDuringAFadeOutEndsTheGhostCycle) {
    press();
    advance(1.5 + 6 + 3.5);  // fading out
    auto ghost = box->myGhostImageView;
    ASSERT_TRUE(ghost && ghost->superview());
    press();
    EXPECT_FALSE(ghost->superview());
    EXPECT_TRUE(consoleHas("Pause..."));
    advance(30);
    EXPECT_EQ(box->myGhostImageView, ghost) << "no further ghost";
    EXPECT_FALSE(ghost->superview());
}

// Stopping the visuals while tuning in hides the HUD on time and keeps the static from ever
// starting, with no ghosts for 20 s. The box stays on and both sounds keep playing.
TEST_F(ZorireBoxTest, StoppingTheVisualsEndsWhatIsPendingButLeavesTheSound) {
    press();
    runDue();
    box->actionStop(nullptr);  // while tuning
    advance(1.5);
    EXPECT_FALSE(box->myHud->isShowing());
    EXPECT_FALSE(box->imgViewTvSnow->isAnimating()) << "a stopped static stays stopped";
    EXPECT_TRUE(box->isOn);
    EXPECT_TRUE(box->sound1 && box->sound2);
    advance(20);
    EXPECT_FALSE(box->myGhostImageView);
}

// Leaving while on stops both sounds, each with a finish line, and switches the box off with the
// off image. It also turns the device back to portrait, removes the ghost and stops the red light.
// Nothing restarts in the next 30 s.
TEST_F(ZorireBoxTest, LeavingWhileOnStopsEverythingAndAsksForPortrait) {
    press();
    advance(1.5 + 6.5);
    ASSERT_TRUE(box->myGhostImageView);
    nav->popViewController(false);
    runDue();
    EXPECT_FALSE(box->sound1);
    EXPECT_FALSE(box->sound2);
    EXPECT_EQ(count("AudioPlayer with name '"), 2);
    EXPECT_FALSE(box->isOn);
    EXPECT_EQ(box->playButton->imageName, "buttonOff2");
    EXPECT_EQ(kit::Device::current().orientation, kit::Orientation::Portrait);
    EXPECT_FALSE(box->myGhostImageView->superview());
    EXPECT_FALSE(box->topRojo->isAnimating());
    advance(30);
    EXPECT_FALSE(box->isOn) << "off until pressed";
    EXPECT_EQ(count("Foreground: Se va a oir "), 1);
}

// Before the clock moves, exactly the first kAhead frames are decoded on workers. At 1.5 s the
// static shows frame 0 with no extra decode. Each of the 90 steps then advances one frame period,
// 32 / 949 ≈ 0.034 s. After each step, the half window from the shown frame on must be resident,
// with no more than kAhead frames held and decoded bytes within budget.
TEST_F(ZorireBoxTest, TuningDecodesTheFirstFramesOnWorkersAndPlayingKeepsAWindowAhead) {
    constexpr int kAhead = ZorireBox::kFramesAhead, kWatched = 120;
    dropFrames(kWatched);
    const int64_t decodes = kit::Image::decodes();
    press();
    waitForFramesAhead();  // the clock has not moved: still tuning in, nothing drawn
    EXPECT_FALSE(box->imgViewTvSnow->isAnimating());
    std::vector<int> first(kAhead);
    std::iota(first.begin(), first.end(), 0);
    EXPECT_EQ(residentFrames(kWatched), first);
    EXPECT_EQ(kit::Image::decodes() - decodes, kAhead);
    EXPECT_EQ(box->framesDecodedAhead(), kAhead);

    advance(1.5);
    ASSERT_TRUE(box->imgViewTvSnow->isAnimating());
    auto shown = box->imgViewTvSnow->displayedImage();
    ASSERT_EQ(shown, staticFrame(0));
    EXPECT_TRUE(shown->loadPixels());
    EXPECT_EQ(kit::Image::decodes() - decodes, kAhead) << "the first frame was ready when the static started";

    // As it plays, the frames from the one shown on are decoded ahead and those behind given
    // back; the budget holds throughout.
    const double framePeriod = 32.0 / 949;
    for (int step = 0; step < 90; ++step) {
        advance(framePeriod);
        waitForFramesAhead();
        const int at = static_cast<int>(box->imgViewTvSnow->currentFrameIndex());
        auto held = residentFrames(kWatched);
        for (int i = at; i < at + kAhead / 2; ++i)
            EXPECT_TRUE(std::count(held.begin(), held.end(), i)) << "frame " << i << " at step " << step;
        EXPECT_LE(static_cast<int>(held.size()), kAhead) << "step " << step;
        EXPECT_LE(kit::Image::decodedBytes(), kit::Image::decodedBudget());
    }
}

TEST_F(ZorireBoxTest, LeavingOrSwitchingOffStopsDecodingAheadAndHoldsNoFrames) {
    struct Case {
        const char* name;
        bool back;       // leaves by the back button, else switched off
        double playing;  // seconds after the tuning, negative while tuning in
    };
    constexpr int kWatched = 200;
    // Each case first waits for the previous box's worker jobs, drops the frames and records the
    // decoded bytes. After leaving or switching off, nothing is decoded ahead, no frame is held
    // and the bytes are back where they were. Five seconds later nothing has restarted.
    for (const Case& c : {Case{"back while tuning", true, -1}, Case{"off while tuning", false, -1},
                          Case{"back while playing", true, 2.2}, Case{"off while playing", false, 2.2}}) {
        SCOPED_TRACE(c.name);
        // Work from before (an earlier box's) has come back first.
        ASSERT_TRUE(kit::RunLoop::main().runUntil([] { return kit::DispatchQueue::backgroundWorkInFlight() == 0; }));
        runDue();
        dropFrames(kWatched);
        const int64_t bytes = kit::Image::decodedBytes();
        press();
        runDue();  // the first frames are being decoded on workers now
        if (c.playing >= 0) {
            advance(1.5 + c.playing);
            ASSERT_TRUE(box->imgViewTvSnow->isAnimating());
        } else if (!c.back) {
            // Without this 0.6 s, the second press would fall inside the 0.5 s lock and be
            // ignored.
            advance(0.6);  // past the button's lock, still tuning in
        }
        if (c.back) {
            nav->popViewController(false);
            runDue();
        } else {
            press();
            ASSERT_FALSE(box->isOn);
        }
        waitForFramesAhead();
        EXPECT_EQ(box->framesDecodedAhead(), 0);
        EXPECT_TRUE(residentFrames(kWatched).empty());
        EXPECT_EQ(kit::Image::decodedBytes(), bytes);
        // Nothing starts again later.
        advance(5);
        EXPECT_EQ(box->framesBeingDecodedAhead(), 0);
        waitForFramesAhead();
        EXPECT_TRUE(residentFrames(kWatched).empty());
        // A fresh box for the next case.
        if (c.back) {
            box = std::dynamic_pointer_cast<ZorireBox>(storyboard->instantiateViewController("ZorireBox"));
            ASSERT_TRUE(box);
            nav->pushViewController(box, false);
            runDue();
        }
        // Keeps the next case's first press outside the lock left by this case's last press.
        advance(0.6);
    }
}

// The box is popped while a ghost fades out and its timers are pending, then its last reference is
// dropped. It must be freed at once. The test has no expectations after that: it passes if 30 s of
// pending steps and a stray finish notice run without reaching the freed box.
TEST_F(ZorireBoxTest, NothingTouchesABoxThatIsGone) {
    press();
    advance(1.5 + 6 + 3.2);  // a ghost fading out, timers and steps pending
    nav->popViewController(false);
    std::weak_ptr<ZorireBox> weak = box;
    box.reset();
    runDue();
    EXPECT_TRUE(weak.expired());
    advance(30);
    kit::NotificationCenter::defaultCenter().post(SoundDidFinishPlayingNotification, this,
                                                  {{SoundDidFinishPlayingSuccessKey, kit::Value(true)}});
}

// The information alert shows the styled title, a 608-character message, an image, corner radius
// 18 and a single default OK action. Tapping OK dismisses it within 0.5 s.
TEST_F(ZorireBoxTest, InformationShowsTheStyledAlert) {
    box->actionShowInfo(nullptr);
    advance(0.5);
    auto* alert = dynamic_cast<MyAlertViewController*>(box->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "The EVP sounds");
    EXPECT_EQ(alert->message().size(), 608u);
    EXPECT_NE(alert->message().find("applied  other"), std::string::npos);
    EXPECT_EQ(alert->imageName(), std::optional<std::string>("penta1-Metal"));
    EXPECT_DOUBLE_EQ(alert->styleSettings().cornerRadius, 18);
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0].title, "OK");
    EXPECT_EQ(alert->actions()[0].style, kit::AlertActionStyle::Default);
    alert->tapAction("OK");
    advance(0.5);
    EXPECT_EQ(box->presentedViewController(), nullptr);
}

}  // namespace
