#include "kit/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioPlayerNode.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/AudioUnits.h"
#include "kit/core/Config.h"
#include "kit/core/RunLoop.h"
#include "kit/services/PermissionStore.h"

namespace kit::test {
namespace {

const AudioFormat kMono44{44100, 1};

class AudioEngineTest : public CaptureAudioTest {
protected:
    struct Rendered {
        AudioPCMBuffer out{kMono44, 0};
        int completions = 0;
        int completedAtFrame = -1;  // frames rendered when the completion reached the main queue
    };

    // player -> time-pitch -> [reverb] -> output, rendered offline in 512-frame blocks.
    Rendered renderChain(const AudioPCMBuffer& sound, float rate, float cents, bool reverb, double seconds) {
        auto engine = AudioEngine::make();
        EXPECT_TRUE(engine->enableManualRenderingMode(kMono44, 4096));
        auto player = std::make_shared<AudioPlayerNode>();
        auto tp = std::make_shared<AudioUnitTimePitch>();
        tp->setRate(rate);
        tp->setPitch(cents);
        auto rv = std::make_shared<AudioUnitReverb>();
        rv->loadFactoryPreset(AudioUnitReverbPreset::MediumHall);
        rv->setWetDryMix(16);
        engine->attach(player);
        engine->attach(tp);
        engine->attach(rv);
        EXPECT_TRUE(engine->connect(player, tp, kMono44));
        if (reverb) {
            EXPECT_TRUE(engine->connect(tp, rv, kMono44));
            EXPECT_TRUE(engine->connect(rv, engine->outputNode(), kMono44));
        } else {
            EXPECT_TRUE(engine->connect(tp, engine->outputNode(), kMono44));
        }
        Rendered r;
        EXPECT_TRUE(player->scheduleBuffer(sound, AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                           [&](AudioPlayerNodeCompletionCallbackType type) {
                                               EXPECT_EQ(type, AudioPlayerNodeCompletionCallbackType::DataPlayedBack);
                                               ++r.completions;
                                               r.completedAtFrame = r.out.frameLength();
                                           }));
        EXPECT_TRUE(engine->start());
        player->play();
        AudioPCMBuffer block;
        const int total = static_cast<int>(seconds * 44100);
        while (r.out.frameLength() < total) {
            EXPECT_TRUE(engine->renderOffline(512, block));
            r.out.append(block);
            runDue();  // completions arrive on the main queue
        }
        return r;
    }
};

struct PitchCase {
    float rate;
    float cents;
};
void PrintTo(const PitchCase& c, std::ostream* os) {
    *os << "rate " << c.rate << ", " << c.cents << " cents";
}

class TimePitchTest : public AudioEngineTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(TimePitchTest, ShiftsPitchAndStretchesTimeAndCompletesAfterTheLastSample) {
    const auto [rate, cents] = GetParam();
    auto sound = tone(440, 2.0, 22050);  // the synthesizer's rate, converted by the player
    Rendered r = renderChain(sound, rate, cents, false, 2.0 / rate + 0.5);
    const double expectedFreq = 440 * std::pow(2.0, cents / 1200.0);
    const int n = r.out.frameLength();
    const float* x = r.out.channelData(0);
    const int start = soundStart(x, n), end = soundEnd(x, n);
    EXPECT_LT(start, 512);
    EXPECT_NEAR(end - start, 2.0 / rate * 44100, 512) << "duration within one block";
    EXPECT_NEAR(measureFrequency(x, start + 4410, end - 4410, 44100), expectedFreq, expectedFreq * 0.005);
    EXPECT_EQ(r.completions, 1);
    EXPECT_GE(r.completedAtFrame, end);
    EXPECT_LE(r.completedAtFrame, end + 512);
}

INSTANTIATE_TEST_SUITE_P(Voices, TimePitchTest,
                         ::testing::Values(PitchCase{1.0f, 0}, PitchCase{1.2f, -50}, PitchCase{0.95f, -368},
                                           PitchCase{0.8f, -500}, PitchCase{0.9f, -700}, PitchCase{1.5f, 700}));

TEST_F(AudioEngineTest, ReverbLeavesATailOnlyWhenInTheChain) {
    auto sound = tone(440, 0.5, 44100);
    Rendered dry = renderChain(sound, 1.0f, 0, false, 1.5);
    Rendered wet = renderChain(sound, 1.0f, 0, true, 1.5);
    const int end = soundEnd(dry.out.channelData(0), dry.out.frameLength());
    EXPECT_NEAR(end, 22050, 512);
    EXPECT_EQ(rms(dry.out.channelData(0), end, end + 22050), 0.0);
    EXPECT_GT(rms(wet.out.channelData(0), end + 100, end + 4410), 1e-3) << "the hall rings on";
    // 16 % wet: the tone itself is mostly dry.
    EXPECT_NEAR(rms(wet.out.channelData(0), 4410, 17640), rms(dry.out.channelData(0), 4410, 17640), 0.1);
}

TEST_F(AudioEngineTest, StartCanFailAndThenNothingRenders) {
    auto engine = AudioEngine::make();
    auto player = std::make_shared<AudioPlayerNode>();
    engine->attach(player);
    ASSERT_TRUE(engine->connect(player, engine->outputNode(), kMono44));
    AudioSystem::shared().setEngineStartFailure(Error{"no hardware", -10851, "test"});
    auto st = engine->start();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().description, "no hardware");
    EXPECT_FALSE(engine->isRunning());
    AudioSystem::shared().setEngineStartFailure(std::nullopt);
    EXPECT_TRUE(engine->start());
    EXPECT_TRUE(AudioSystem::shared().hasSource(nullptr) == false);
}

TEST_F(AudioEngineTest, RunningEngineIsHeardInTheOutputAndStopsWhenDropped) {
    auto engine = AudioEngine::make();
    auto player = std::make_shared<AudioPlayerNode>();
    engine->attach(player);
    ASSERT_TRUE(engine->connect(player, engine->mainMixerNode(), kMono44));
    int taps = 0;
    ASSERT_TRUE(
        engine->mainMixerNode()->installTap(0, 1024, std::nullopt, [&](const AudioPCMBuffer& b, std::int64_t t) {
            EXPECT_EQ(b.frameLength(), 1024);
            EXPECT_EQ(t, taps * 1024);
            ++taps;
        }));
    ASSERT_TRUE(player->scheduleBuffer(tone(440, 1.0), AudioPlayerNodeCompletionCallbackType::DataPlayedBack, nullptr));
    ASSERT_TRUE(engine->start());
    player->play();
    AudioSystem::shared().render(4096);
    EXPECT_EQ(taps, 4);
    auto out = AudioSystem::shared().captured();
    EXPECT_NEAR(rms(out.channelData(0), 0, 4096), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(rms(out.channelData(1), 0, 4096), 0.5 / std::sqrt(2.0), 0.01);
    engine.reset();
    AudioSystem::shared().clearCapture();
    AudioSystem::shared().render(1024);
    EXPECT_EQ(rms(AudioSystem::shared().captured().channelData(0), 0, 1024), 0.0);
}

TEST_F(AudioEngineTest, MicrophoneFileFeedsTheInputTapOnlyWithPermission) {
    TempDir dir;
    auto mic = dir.path() / "mic.wav";
    ASSERT_TRUE(writeFile(mic, tone(300, 1.0, 16000)));
    for (std::string permission : {"granted", "denied", "undetermined"}) {
        SCOPED_TRACE(permission);
        PermissionStore::shared().reset();
        Config::shared().set("microphonePermission", permission);
        AudioSystem::shared().setMicrophoneFile(mic);
        auto engine = AudioEngine::make();
        auto input = engine->inputNode();
        EXPECT_EQ(input->outputFormat(0), (AudioFormat{16000, 1}));
        AudioPCMBuffer heard(AudioFormat{16000, 1}, 0);
        ASSERT_TRUE(input->installTap(0, 1024, input->outputFormat(0),
                                      [&](const AudioPCMBuffer& b, std::int64_t) { heard.append(b); }));
        ASSERT_TRUE(engine->start());
        AudioSystem::shared().render(44100 / 2);
        // Without permission the microphone is silent, but time still passes.
        EXPECT_NEAR(heard.frameLength(), 8000, 1024);
        if (permission == "granted")
            EXPECT_NEAR(measureFrequency(heard.channelData(0), 0, heard.frameLength(), 16000), 300, 1.5);
        else
            EXPECT_EQ(rms(heard.channelData(0), 0, heard.frameLength()), 0.0);
        engine->stop();
    }
}

TEST_F(AudioEngineTest, ConnectionsAtOtherRatesAreConverted) {
    for (double rate : {22050.0, 48000.0}) {
        AudioSystem::shared().clearCapture();
        auto engine = AudioEngine::make();
        auto player = std::make_shared<AudioPlayerNode>();
        engine->attach(player);
        auto mixer = engine->mainMixerNode();
        ASSERT_TRUE(engine->connect(player, mixer, AudioFormat{rate, 1}));
        int done = 0;
        ASSERT_TRUE(player->scheduleBuffer(tone(440, 1.0, 16000), AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                           [&](AudioPlayerNodeCompletionCallbackType) { ++done; }));
        ASSERT_TRUE(engine->start());
        player->play();
        for (int i = 0; i < 100; ++i) {
            AudioSystem::shared().render(512);
            runDue();
        }
        auto out = AudioSystem::shared().captured();
        const int end = soundEnd(out.channelData(0), out.frameLength());
        EXPECT_NEAR(end, 44100, 512) << rate;
        EXPECT_NEAR(measureFrequency(out.channelData(0), 2000, 40000, 44100), 440, 0.5) << rate;
        EXPECT_EQ(done, 1) << rate;
    }
}

TEST_F(AudioEngineTest, MicrophoneMissingMakesStartFail) {
    auto engine = AudioEngine::make();
    ASSERT_TRUE(engine->inputNode()->installTap(0, 1024, std::nullopt, [](const AudioPCMBuffer&, std::int64_t) {}));
    auto st = engine->start();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().description.find("microphone"), std::string::npos);
}

}  // namespace
}  // namespace kit::test
