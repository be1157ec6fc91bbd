#include "kit/audio/AudioFilePlayer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"

namespace kit::test {
namespace {

class AudioFilePlayerTest : public CaptureAudioTest {
protected:
    void SetUp() override {
        CaptureAudioTest::SetUp();
        file = dir.path() / "loop.wav";
        ASSERT_TRUE(writeFile(file, tone(441, 0.25, 22050)));  // 0.25 s at half the output rate
    }
    TempDir dir;
    std::filesystem::path file;
};

TEST_F(AudioFilePlayerTest, LoopsWithoutEndUntilStopped) {
    auto player = AudioFilePlayer::make(file);
    ASSERT_TRUE(player);
    auto p = *player;
    EXPECT_NEAR(p->duration(), 0.25, 1.0 / 22050);
    int finishes = 0;
    p->setFinishHandler([&](bool) { ++finishes; });
    p->setNumberOfLoops(-1);
    p->setVolume(1.0f);
    p->play();
    AudioSystem::shared().render(44100);  // four times the sound's length
    runDue();
    EXPECT_TRUE(p->isPlaying());
    EXPECT_EQ(finishes, 0);
    auto out = AudioSystem::shared().captured();
    ASSERT_EQ(out.frameLength(), 44100);
    // Sound all the way through: every 10 ms window carries the tone, in both channels.
    for (int w = 0; w + 441 <= 44100; w += 441) {
        EXPECT_GT(rms(out.channelData(0), w, w + 441), 0.3) << "window " << w;
        EXPECT_GT(rms(out.channelData(1), w, w + 441), 0.3) << "window " << w;
    }
    EXPECT_NEAR(measureFrequency(out.channelData(0), 0, 44100, 44100), 441, 441 * 0.002);
    AudioSystem::shared().render(5512);
    EXPECT_NEAR(p->currentTime(), 0.125, 0.001) << "the position counts from the start of the pass";
    p->stop();
    AudioSystem::shared().clearCapture();
    AudioSystem::shared().render(4410);
    EXPECT_LT(rms(AudioSystem::shared().captured().channelData(0), 0, 4410), 1e-6);
    EXPECT_FALSE(p->isPlaying());
}

TEST_F(AudioFilePlayerTest, FinitePlaysLoopCountPlusOneThenFinishesOnce) {
    auto p = *AudioFilePlayer::make(file);
    std::vector<bool> finishes;
    p->setFinishHandler([&](bool ok) { finishes.push_back(ok); });
    p->setNumberOfLoops(1);
    p->play();
    AudioSystem::shared().render(22050 - 512);  // just before the end of the second pass
    runDue();
    EXPECT_TRUE(finishes.empty());
    AudioSystem::shared().render(22050);
    EXPECT_TRUE(finishes.empty()) << "the finish notice arrives on the main queue";
    runDue();
    ASSERT_EQ(finishes, std::vector<bool>{true});
    EXPECT_FALSE(p->isPlaying());
    auto out = AudioSystem::shared().captured();
    const int end = soundEnd(out.channelData(0), out.frameLength());
    EXPECT_NEAR(end, 22050, 4);
}

// A file that cannot be read to its end (a disk error part way) plays what was read, then ends
// with a console line, and the finish handler is told it did not play through.
TEST_F(AudioFilePlayerTest, AReadErrorPartWayEndsThePlayAndTheFinishSaysSo) {
    const auto longer = dir.path() / "long.wav";
    ASSERT_TRUE(writeFile(longer, tone(441, 2.0, 22050)));
    auto p = *AudioFilePlayer::make(longer);
    std::vector<bool> finishes;
    p->setFinishHandler([&](bool ok) { finishes.push_back(ok); });
    p->setNumberOfLoops(3);  // a broken file is not played again
    AudioFile::setReadFailureForTesting(20000);
    p->play();
    AudioSystem::shared().render(44100 * 3);
    runDue();
    ASSERT_EQ(finishes, std::vector<bool>{false});
    EXPECT_FALSE(p->isPlaying());
    EXPECT_TRUE(
        consoleHas("Audio: reading “long.wav” failed after 16384 frames: Could not read the file "
                   "(input/output error)"));
    auto out = AudioSystem::shared().captured();
    EXPECT_NEAR(soundEnd(out.channelData(0), out.frameLength()), 32768, 64) << "what was read before the error played";
}

TEST_F(AudioFilePlayerTest, VolumePanAndPositionAreApplied) {
    auto p = *AudioFilePlayer::make(file);
    p->setVolume(1.7f);
    EXPECT_EQ(p->volume(), 1.0f);
    p->setVolume(-0.3f);
    EXPECT_EQ(p->volume(), 0.0f);
    p->setVolume(std::nanf(""));
    EXPECT_EQ(p->volume(), 0.0f);
    p->setVolume(0.5f);
    p->setPan(-1.0f);  // all left
    p->setCurrentTime(0.1);
    EXPECT_NEAR(p->currentTime(), 0.1, 1e-4);
    p->play();
    AudioSystem::shared().render(2205);
    auto out = AudioSystem::shared().captured();
    EXPECT_NEAR(rms(out.channelData(0), 0, 2205), 0.5 * 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_LT(rms(out.channelData(1), 0, 2205), 1e-6);
    EXPECT_NEAR(p->currentTime(), 0.15, 1e-3);
}

TEST_F(AudioFilePlayerTest, SeveralPlayersMix) {
    auto a = *AudioFilePlayer::make(file);
    auto other = dir.path() / "b.wav";
    ASSERT_TRUE(writeFile(other, tone(441, 0.25, 44100)));
    auto b = *AudioFilePlayer::make(other);
    a->play();
    b->play();
    AudioSystem::shared().render(4410);
    auto out = AudioSystem::shared().captured();
    // The same tone twice, in phase: double the amplitude.
    EXPECT_NEAR(rms(out.channelData(0), 100, 4410), 2 * 0.5 / std::sqrt(2.0), 0.02);
}

TEST_F(AudioFilePlayerTest, MissingOrCorruptFileIsAnError) {
    EXPECT_FALSE(AudioFilePlayer::make(dir.path() / "none.wav"));
    auto bad = dir.path() / "bad.wav";
    { std::ofstream(bad) << "not a sound"; }
    auto r = AudioFilePlayer::make(bad);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().description.empty());
}

}  // namespace
}  // namespace kit::test

namespace kit::test {
namespace {

// With no sound device (as on CI machines) the output says so once and goes to the null sink.
TEST_F(AudioFilePlayerTest, WithoutASoundDeviceOneConsoleLineThenTheNullSink) {
    AudioSystem::shared().setOutputMode(AudioOutputMode::Device);
    auto a = *AudioFilePlayer::make(file);
    auto b = *AudioFilePlayer::make(file);
    bool finished = false;
    a->setFinishHandler([&](bool ok) { finished = ok; });
    a->play();
    b->play();
    if (AudioSystem::shared().outputMode() == AudioOutputMode::Device)
        GTEST_SKIP() << "this machine has a sound device";
    int lines = 0;
    for (auto& l : Console::shared().lines()) lines += l.rfind("Audio:", 0) == 0;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(AudioSystem::shared().outputMode(), AudioOutputMode::Null);
    // On the manual clock the null sink plays as the clock moves: nothing ends while it stands,
    // the quarter-second sound ends once the clock has passed it.
    runDue();
    EXPECT_FALSE(finished);
    advance(0.3);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return finished; }, 5.0));
}

}  // namespace
}  // namespace kit::test
