/*
 * Tests how a speech utterance maps its settings onto espeak values and how the synthesizer
 * reports its work. write streams PCM buffers to a callback and ends with an empty buffer before
 * the delegate's finish notice. speak queues utterances that advance only as the shared audio
 * system is rendered. synthesize returns the whole take as one buffer. The fixture acts as the
 * delegate, appending "start" and "finish" lines to events, and waitFor pumps the main run loop
 * until enough lines have arrived.
 */
#include "kit/audio/SpeechSynthesizer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/RunLoop.h"

namespace kit::test {
namespace {

class SpeechSynthesizerTest : public CaptureAudioTest, public SpeechSynthesizerDelegate {
protected:
    void speechSynthesizerDidStart(SpeechSynthesizer&, const SpeechUtterance& u) override {
        events.push_back("start " + u.speechString);
    }
    void speechSynthesizerDidFinish(SpeechSynthesizer&, const SpeechUtterance& u) override {
        events.push_back("finish " + u.speechString);
    }
    // Gives up after ten seconds and returns false then, so callers ASSERT on it rather than read
    // events that never came.
    bool waitFor(size_t count) {
        return RunLoop::main().runUntil([&] { return events.size() >= count; }, 10.0);
    }
    std::vector<std::string> events;
};

TEST(SpeechUtteranceMapping, PlatformSettingsMapOntoEspeak) {
    struct Case {
        float rate, pitch, volume;
        int wpm, espeakPitch, amplitude;
    };
    // The expected values fit a piecewise-linear rate (0 gives 80, 0.5 gives 175, 1 gives 450 wpm,
    // so 0.25 gives 127.5, expected as 128). Pitch is 50 plus 50 per doubling of the multiplier,
    // so √2 gives 75, and volume is times 100. Each is clamped, as the last case shows.
    for (auto c :
         {Case{0.5f, 1.0f, 1.0f, 175, 50, 100}, Case{0.0f, 0.5f, 0.0f, 80, 0, 0}, Case{1.0f, 2.0f, 0.5f, 450, 100, 50},
          Case{0.25f, 1.4142f, 2.0f, 128, 75, 100}, Case{-3.0f, 9.0f, -1.0f, 80, 100, 0}}) {
        SpeechUtterance u("x");
        u.rate = c.rate;
        u.pitchMultiplier = c.pitch;
        u.volume = c.volume;
        EXPECT_EQ(u.espeakRate(), c.wpm) << c.rate;
        EXPECT_EQ(u.espeakPitch(), c.espeakPitch) << c.pitch;
        EXPECT_EQ(u.espeakVolume(), c.amplitude) << c.volume;
    }
    SpeechUtterance u("x");
    // The underscore becomes a hyphen and the tag is lowercased.
    u.voiceLanguage = "en_GB";
    EXPECT_EQ(u.espeakLanguage(), "en-gb");
}

TEST_F(SpeechSynthesizerTest, WriteDeliversBuffersInOrderThenAnEmptyOneThenTheFinishNotice) {
    SpeechSynthesizer synth;
    synth.setDelegate(this);
    std::mutex m;
    std::vector<int> lengths;
    std::atomic<bool> endSeenBeforeFinish{false};
    // The mutex and atomic guard what the callback shares with the test body. A zero-length buffer
    // is the end mark, and it records whether no delegate event had come yet.
    synth.write(SpeechUtterance("hello spirit, are you there"), [&](const AudioPCMBuffer& b) {
        EXPECT_EQ(b.format(), (AudioFormat{22050, 1}));
        std::lock_guard lock(m);
        lengths.push_back(b.frameLength());
        if (b.frameLength() == 0) endSeenBeforeFinish = events.empty();
    });
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(events, std::vector<std::string>{"finish hello spirit, are you there"});
    std::lock_guard lock(m);
    ASSERT_GE(lengths.size(), 2u);
    EXPECT_EQ(lengths.back(), 0);
    EXPECT_TRUE(endSeenBeforeFinish);
    int total = 0;
    for (int n : lengths) total += n;
    EXPECT_GT(total, 22050 / 2);  // more than half a second of speech
}

TEST_F(SpeechSynthesizerTest, EmptyTextGivesOnlyTheEndMarkAndTheNotice) {
    SpeechSynthesizer synth;
    synth.setDelegate(this);
    std::atomic<int> buffers{0}, frames{0};
    synth.write(SpeechUtterance(""), [&](const AudioPCMBuffer& b) {
        ++buffers;
        frames += b.frameLength();
    });
    ASSERT_TRUE(waitFor(1));
    // Exactly one buffer comes, the zero-length end mark.
    EXPECT_EQ(buffers, 1);
    EXPECT_EQ(frames, 0);
}

TEST_F(SpeechSynthesizerTest, SpeakPlaysQueuedUtterancesInTurnIntoTheOutput) {
    SpeechSynthesizer synth;
    synth.setDelegate(this);
    synth.speak(SpeechUtterance("one"));
    synth.speak(SpeechUtterance("two"));
    // Speaking begins at once, but the first utterance's audio moves on only as render pulls
    // frames from the output.
    EXPECT_TRUE(synth.isSpeaking());
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(events, std::vector<std::string>{"start one"});
    // Render until the first has played out and the second has started.
    for (int i = 0; i < 100 && events.size() < 3; ++i) {
        // Each pass renders one second at 22050 Hz, then lets the run loop deliver delegate events
        // for up to 50 ms. The 100 passes bound the wait.
        AudioSystem::shared().render(22050);
        RunLoop::main().runUntil([&] { return events.size() >= 3; }, 0.05);
    }
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1], "finish one");
    EXPECT_EQ(events[2], "start two");
    auto out = AudioSystem::shared().captured();
    // The captured output must carry audible signal, not silence.
    EXPECT_GT(rms(out.channelData(0), 0, out.frameLength()), 0.01);
    synth.stopSpeaking();
    EXPECT_FALSE(synth.isSpeaking());
}

TEST_F(SpeechSynthesizerTest, FasterRateGivesShorterSpeech) {
    // fast starts as a copy of slow, so only the rate differs between them.
    SpeechUtterance slow("the quick brown fox jumps over the lazy dog"), fast = slow;
    slow.rate = 0.3f;
    fast.rate = 0.8f;
    const int a = SpeechSynthesizer::synthesize(slow).frameLength();
    const int b = SpeechSynthesizer::synthesize(fast).frameLength();
    // Under the mapping tested above, 0.3 and 0.8 come to about 137 and 340 wpm. The test asks
    // only that the slower take be over 1.5 times as long.
    EXPECT_GT(a, b * 1.5);
}

}  // namespace
}  // namespace kit::test
