/*
 * Tests AudioPlayer on a capture audio fixture. A suite-wide temp directory holds a half-second
 * tone and a file that is not a sound, and it is registered as a resource directory. The player's
 * completion handler and the finish notification both append to one events list, so tests check
 * that each fires and that the handler comes first. Playback starts on the main queue's next turn,
 * so tests call runDue after play. Fades step on the clock that advance drives, and audio only
 * moves when AudioSystem::render pulls frames.
 */
#include "talk/AudioPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "../kit/audio/AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioFilePlayer.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"

namespace {

using namespace kit::test;

class AudioPlayerTest : public CaptureAudioTest {
protected:
    // Runs once for the whole suite. Registering the directory lets bare names such as "beep.wav"
    // resolve without a path.
    static void SetUpTestSuite() {
        resources = new TempDir();
        ASSERT_TRUE(writeFile(resources->path() / "beep.wav", tone(441, 0.5)));
        { std::ofstream(resources->path() / "broken.wav") << "not a sound"; }
        kit::Paths::addResourceDir(resources->path());
    }
    static void TearDownTestSuite() {
        delete resources;
        resources = nullptr;
    }
    void SetUp() override {
        CaptureAudioTest::SetUp();
        // A null object observes posts from any sender. Each post records the sender and its
        // success flag, so tests can match it to the player that finished.
        kit::NotificationCenter::defaultCenter().addObserver(
            SoundDidFinishPlayingNotification, nullptr, [this](const kit::Notification& n) {
                auto it = n.userInfo.find(SoundDidFinishPlayingSuccessKey);
                ASSERT_NE(it, n.userInfo.end());
                posts.push_back({n.object, it->second.asBool()});
                events.push_back(std::string("posted ") + (it->second.asBool() ? "true" : "false"));
            });
    }
    // Every test player reports through the same events list as the notification observer, tagged
    // "handler" rather than "posted".
    std::shared_ptr<AudioPlayer> beep() {
        auto r = AudioPlayer::initWithFileName("beep.wav");
        EXPECT_TRUE(r);
        auto p = *r;
        p->completionHandler = [this](bool ok) { events.push_back(std::string("handler ") + (ok ? "true" : "false")); };
        return p;
    }
    static inline TempDir* resources = nullptr;
    std::vector<std::pair<const void*, bool>> posts;
    std::vector<std::string> events;
};

TEST_F(AudioPlayerTest, FileNamesAreChecked) {
    struct Case {
        const char* fileName;
        std::optional<AudioPlayerError> error;
    };
    // Surrounding whitespace is trimmed and the stored name is the trimmed one. A missing or
    // doubled extension fails on the extension check. "beep.mp3" and ".wav" pass that check but
    // find no file.
    for (auto c : {Case{"beep.wav", {}}, Case{" beep.wav\n", {}}, Case{"\tbeep.wav ", {}},
                   Case{"beep", AudioPlayerError::fileExtension}, Case{"beep.old.wav", AudioPlayerError::fileExtension},
                   Case{"", AudioPlayerError::fileExtension}, Case{"nothing.wav", AudioPlayerError::fileNotFound},
                   Case{"beep.mp3", AudioPlayerError::fileNotFound}, Case{".wav", AudioPlayerError::fileNotFound}}) {
        auto r = AudioPlayer::initWithFileName(c.fileName);
        if (c.error) {
            ASSERT_FALSE(r) << c.fileName;
            EXPECT_EQ(AudioPlayer::playerError(r.error()), c.error) << c.fileName;
        } else {
            ASSERT_TRUE(r) << c.fileName;
            EXPECT_EQ((*r)->name, std::optional<std::string>("beep.wav"));
            EXPECT_NEAR((*r)->duration(), 0.5, 1e-3);
        }
    }
    // The file exists with a valid extension, so the failure comes from decoding and maps to no
    // AudioPlayerError.
    auto broken = AudioPlayer::initWithFileName("broken.wav");
    ASSERT_FALSE(broken);
    EXPECT_EQ(AudioPlayer::playerError(broken.error()), std::nullopt) << "the platform player's own error";
}

TEST_F(AudioPlayerTest, VolumeIsClampedInThePropertyAndThePlayer) {
    auto p = beep();
    // NaN becomes 0. The property, the underlying sound and targetVolume must all agree after each
    // write.
    for (auto [in, out] : {std::pair{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {std::nanf(""), 0.0f}}) {
        p->setVolume(in);
        EXPECT_EQ(p->volume(), out);
        EXPECT_EQ(p->sound()->volume(), out);
        EXPECT_EQ(p->targetVolume, out);
    }
}

TEST_F(AudioPlayerTest, StopReportsOnlyAPlayingSound) {
    auto p = beep();
    // Stopping a sound that never played reports nothing.
    p->stop();
    EXPECT_TRUE(events.empty());
    p->play(0);
    EXPECT_FALSE(p->isPlaying()) << "starts on the main queue's next turn";
    runDue();
    EXPECT_TRUE(p->isPlaying());
    p->stop();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(events, (std::vector<std::string>{"handler false", "posted false"}));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].first, p.get());
}

TEST_F(AudioPlayerTest, PlayOnAPlayingPlayerChangesNothing) {
    auto p = beep();
    p->play(0);
    runDue();
    // Rendering 4410 frames moves playback 0.1 s, which implies 44100 frames per second.
    kit::AudioSystem::shared().render(4410);
    const double at = p->currentTime();
    EXPECT_NEAR(at, 0.1, 1e-3);
    p->play(0);
    runDue();
    EXPECT_EQ(p->currentTime(), at);
    EXPECT_TRUE(events.empty());
}

TEST_F(AudioPlayerTest, NaturalEndReportsSuccess) {
    auto p = beep();
    p->play(0);
    runDue();
    // 22050 frames cover the 0.5 s tone. The extra 512 carry playback past the end, and runDue
    // then delivers the report queued on the main queue.
    kit::AudioSystem::shared().render(22050 + 512);
    runDue();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(events, (std::vector<std::string>{"handler true", "posted true"}));
}

TEST_F(AudioPlayerTest, FadeOutLowersLinearlyOnTheClockThenStopsAndReports) {
    auto p = beep();
    p->setNumberOfLoops(-1);
    p->play(0);
    runDue();
    p->fadeOut(2.0);
    EXPECT_EQ(p->sound()->volume(), 1.0f) << "unchanged until the first step";
    // 66 steps of 0.015 s make 0.99 s. A linear fall from 1 to 0 over 2 s gives 1 - 0.99/2 =
    // 0.505.
    for (int step = 1; step <= 66; ++step) advance(0.015);
    EXPECT_NEAR(p->sound()->volume(), 1.0 - 0.99 / 2.0, 1e-3);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_TRUE(events.empty());
    advance(0.99);  // 1.98 s
    EXPECT_TRUE(p->isPlaying());
    EXPECT_GT(p->sound()->volume(), 0.0f);
    // 1.98 + 0.04 = 2.02 s, the first step at or past the fade length, which sets 0 and stops.
    advance(0.04);  // the first step at or past 2 s
    EXPECT_EQ(p->sound()->volume(), 0.0f);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->timer, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"handler false", "posted false"}));
    // Fades change only the sound's volume and never the property.
    EXPECT_EQ(p->volume(), 1.0f) << "the property keeps the value last written through it";
}

TEST_F(AudioPlayerTest, FadeToTheCurrentVolumeEndsAtTheFirstStep) {
    auto p = beep();
    p->play(0);
    runDue();
    p->fadeTo(1.0f, 3.0);
    ASSERT_NE(p->timer, nullptr);
    // With the target already reached, the first step ends the fade and releases the timer.
    advance(0.015);
    EXPECT_EQ(p->timer, nullptr);
    EXPECT_TRUE(p->isPlaying());
}

TEST_F(AudioPlayerTest, FadeOfZeroLengthEndsAtOnce) {
    auto p = beep();
    p->play(0);
    runDue();
    p->fadeTo(0.3f, 0.0);
    EXPECT_EQ(p->timer, nullptr);
    EXPECT_FLOAT_EQ(p->sound()->volume(), 0.3f);
    // A target of 2.0 is clamped to 1.0 before it is applied.
    p->fadeTo(2.0f, 0.0);  // clamped
    EXPECT_EQ(p->sound()->volume(), 1.0f);
    p->fadeOut(0.0);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(events, (std::vector<std::string>{"handler false", "posted false"}));
}

TEST_F(AudioPlayerTest, FadeInStartsAStoppedSound) {
    auto p = beep();
    p->fadeIn(1.0);
    EXPECT_EQ(p->volume(), 0.0f);
    EXPECT_FALSE(p->isPlaying());
    // The fade sets the property to 0 at once. Play is only requested on the first step, so it
    // begins after runDue.
    advance(0.015);  // first step: not playing, so it starts on the next turn
    runDue();
    EXPECT_TRUE(p->isPlaying());
    advance(1.0);
    EXPECT_EQ(p->sound()->volume(), 1.0f);
    EXPECT_EQ(p->volume(), 0.0f);
    EXPECT_EQ(p->timer, nullptr);
}

}  // namespace
