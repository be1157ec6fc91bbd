// The null sink on a manual clock renders in step with the clock.
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioSystem.h"

namespace kit::test {
namespace {

class NullSinkClockTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        AudioSystem::shared().setOutputMode(AudioOutputMode::Null);
    }
};

TEST_F(NullSinkClockTest, TheMicrophoneTapGetsExactlyTheTimeThatPassed) {
    auto mic = home() / "mic.wav";
    ASSERT_TRUE(writeFile(mic, tone(300, 10, 16000)));
    AudioSystem::shared().setMicrophoneFile(mic);
    auto engine = AudioEngine::make();
    auto input = engine->inputNode();
    std::int64_t frames = 0;
    std::int64_t lastSampleTime = -1;
    ASSERT_TRUE(input->installTap(0, 1024, input->outputFormat(0), [&](const AudioPCMBuffer& b, std::int64_t t) {
        frames += b.frameLength();
        lastSampleTime = t;
    }));
    ASSERT_TRUE(engine->start());
    EXPECT_EQ(frames, 0);
    advance(3);
    // 3 s at 16 kHz are 48000 frames: 46 whole buffers went through, the rest waits for the next.
    EXPECT_EQ(frames, 48000 / 1024 * 1024);
    advance(1);
    EXPECT_EQ(frames, 64000 / 1024 * 1024);
    // The stop hands on the rest, a shorter buffer: every frame up to the stop (to the clock's
    // last fraction of one), none after.
    engine->stop();
    EXPECT_NEAR(frames, 64000, 1);
    EXPECT_EQ(lastSampleTime, 64000 / 1024 * 1024);
    const auto atStop = frames;
    advance(2);
    EXPECT_EQ(frames, atStop);
}

TEST_F(NullSinkClockTest, NothingRendersWhileTheClockStands) {
    auto mic = home() / "mic.wav";
    ASSERT_TRUE(writeFile(mic, tone(300, 2, 44100)));
    AudioSystem::shared().setMicrophoneFile(mic);
    auto engine = AudioEngine::make();
    auto input = engine->inputNode();
    int calls = 0;
    ASSERT_TRUE(input->installTap(0, 1024, std::nullopt, [&](const AudioPCMBuffer&, std::int64_t) { ++calls; }));
    ASSERT_TRUE(engine->start());
    const auto before = AudioSystem::shared().framesRendered();
    runDue();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(AudioSystem::shared().framesRendered(), before);
    engine->stop();
}

}  // namespace
}  // namespace kit::test
