#include "kit/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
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
    // `whilePlaying` (if any) runs before each block, told the frames rendered so far.
    Rendered renderChain(const AudioPCMBuffer& sound, float rate, float cents, bool reverb, double seconds,
                         const std::function<void(int, AudioUnitTimePitch&)>& whilePlaying = {}) {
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
            if (whilePlaying) whilePlaying(r.out.frameLength(), *tp);
            auto status = engine->renderOffline(512, block);
            EXPECT_TRUE(status);
            if (!status || *status != ManualRenderingStatus::Success) {
                ADD_FAILURE() << "the render failed at frame " << r.out.frameLength();
                break;
            }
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

// Rate and pitch changed while a word plays (the rate raised, so that the word is owed fewer frames
// than it already gave, and lowered): the render goes on, each part at its own rate and pitch, the
// word is no longer than at the slower rate, and the completion comes once, after the last sample.
TEST_F(AudioEngineTest, RateAndPitchChangedMidWordPlayOnAndComplete) {
    struct Case {
        float rate, cents;        // at the start
        int atFrame;              // of output, when they change
        float newRate, newCents;  // then
        int repeat;               // frames between changes back and forth (0: once)
    };
    const Case cases[] = {
        {0.5f, 0, 22050, 2.0f, 0, 0},       {0.8f, -500, 30000, 4.0f, -500, 0}, {0.5f, 0, 5000, 32.0f, 0, 0},
        {1.0f, 0, 11025, 1.0f, 700, 0},     {0.9f, -700, 8000, 1.5f, 300, 0},   {0.5f, 0, 5000, 32.0f, -2400, 0},
        {1.2f, -50, 4096, 0.6f, 200, 2048}, {2.0f, 0, 2048, 0.5f, 0, 1024},
    };
    const double seconds = 1.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate << " -> " << c.newRate << ", " << c.cents << " -> "
                                          << c.newCents << " cents at frame " << c.atFrame);
        int changes = 0;
        const double longest = seconds * 44100 / std::min(c.rate, c.newRate);
        Rendered r = renderChain(tone(440, seconds, 44100), c.rate, c.cents, false, longest / 44100 + 0.5,
                                 [&](int rendered, AudioUnitTimePitch& tp) {
                                     if (rendered < c.atFrame + changes * c.repeat || (changes > 0 && c.repeat == 0))
                                         return;
                                     const bool back = changes % 2 == 1;
                                     tp.setRate(back ? c.rate : c.newRate);
                                     tp.setPitch(back ? c.cents : c.newCents);
                                     ++changes;
                                 });
        const int n = r.out.frameLength();
        const float* x = r.out.channelData(0);
        const int end = soundEnd(x, n);
        EXPECT_GT(end, c.atFrame) << "the word played on after the change";
        EXPECT_LE(end, longest + 4096);
        EXPECT_EQ(r.completions, 1);
        EXPECT_GE(r.completedAtFrame, end);
        // A change of pitch ends a part as a stream ends (padded to its length), and each change of
        // rate owes what the stretcher holds at the new rate (to a few frames): within a few blocks.
        EXPECT_LE(r.completedAtFrame, end + (c.cents == c.newCents && c.repeat == 0 ? 512 : 2048));
        if (c.repeat == 0 && end - c.atFrame > 16384) {
            EXPECT_NEAR(measureFrequency(x, end - 8192, end - 1024, 44100), 440 * std::pow(2.0, c.newCents / 1200.0),
                        440 * 0.01)
                << "the end of the word at the new pitch";
        }
    }
}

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

// A scheduled file is read and converted as it plays, a block at a time; what plays must be what
// the whole file converted at once gives (the resampler's output, its length rounded from the
// rates, channels mapped), whatever the rates and channels, and the completion comes once, at the
// last frame. Lengths that are not whole blocks, and a file shorter than one block, included; and
// offline renders of more frames at once than the read-ahead holds.
TEST_F(AudioEngineTest, ScheduledFilePlaysWhatTheWholeFileConvertedGives) {
    struct Case {
        double fileRate;
        int fileChannels;
        int outChannels;
        double seconds;
        int block = 512;  // frames per offline render
    };
    const Case cases[] = {{22050, 1, 1, 3.3},        {16000, 2, 1, 1.7},        {44100, 1, 2, 2.1},
                          {48000, 1, 2, 0.05},       {44100, 3, 2, 0.7},        {8000, 1, 1, 0},
                          {44100, 1, 1, 2.5, 60000}, {22050, 2, 2, 1.9, 88200}, {48000, 1, 1, 0.3, 30000}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fileRate << " Hz, " << c.fileChannels << " -> " << c.outChannels
                                          << " channels, " << c.seconds << " s, " << c.block << "-frame renders");
        // A tone with a little noise on each channel, so that every sample counts.
        AudioPCMBuffer sound = tone(330, c.seconds, c.fileRate, c.fileChannels, 0.4f);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        for (int ch = 0; ch < c.fileChannels; ++ch)
            for (int i = 0; i < sound.frameLength(); ++i) sound.channelData(ch)[i] += noise(rng) * (ch + 1);
        const auto path = dir.path() / "sound.wav";
        ASSERT_TRUE(writeFile(path, sound));
        const AudioFormat out{44100, c.outChannels};
        const AudioPCMBuffer expected = AudioConverter::convert(*AudioFile::readAll(path), out);

        auto engine = AudioEngine::make();
        ASSERT_TRUE(engine->enableManualRenderingMode(out, std::max(4096, c.block)));
        auto player = std::make_shared<AudioPlayerNode>();
        engine->attach(player);
        ASSERT_TRUE(engine->connect(player, engine->outputNode(), out));
        auto file = AudioFile::openForReading(path);
        ASSERT_TRUE(file);
        const std::int64_t at = std::min<std::int64_t>(7, (*file)->length());
        (*file)->setFramePosition(at);
        int completions = 0, completedAt = -1;
        AudioPCMBuffer played(out, 0);
        ASSERT_TRUE(player->scheduleFile(*file, std::nullopt, AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                         [&](AudioPlayerNodeCompletionCallbackType) {
                                             ++completions;
                                             completedAt = played.frameLength();
                                         }));
        EXPECT_EQ((*file)->framePosition(), at) << "the caller's file keeps its place";
        ASSERT_TRUE(engine->start());
        player->play();
        AudioPCMBuffer block;
        while (played.frameLength() < expected.frameLength() + 2048) {
            ASSERT_TRUE(engine->renderOffline(c.block, block));
            played.append(block);
            runDue();
        }
        for (int ch = 0; ch < c.outChannels; ++ch) {
            for (int i = 0; i < expected.frameLength(); ++i)
                ASSERT_NEAR(played.channelData(ch)[i], expected.channelData(ch)[i], 1e-6f)
                    << "channel " << ch << ", frame " << i;
            EXPECT_EQ(rms(played.channelData(ch), expected.frameLength(), played.frameLength()), 0.0);
        }
        EXPECT_EQ(completions, 1);
        EXPECT_GE(completedAt, expected.frameLength());
        EXPECT_LE(completedAt, expected.frameLength() + c.block);
    }
}

// The same file scheduled twice plays twice, back to back; a file that cannot be opened is refused
// when it is scheduled.
TEST_F(AudioEngineTest, ScheduledFilesPlayInTurnAndAMissingFileIsRefused) {
    TempDir dir;
    const auto path = dir.path() / "word.wav";
    ASSERT_TRUE(writeFile(path, tone(440, 0.5, 22050)));
    auto engine = AudioEngine::make();
    ASSERT_TRUE(engine->enableManualRenderingMode(kMono44, 4096));
    auto player = std::make_shared<AudioPlayerNode>();
    engine->attach(player);
    ASSERT_TRUE(engine->connect(player, engine->outputNode(), kMono44));
    auto file = *AudioFile::openForReading(path);
    int done = 0;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(player->scheduleFile(file, std::nullopt, AudioPlayerNodeCompletionCallbackType::DataConsumed,
                                         [&](AudioPlayerNodeCompletionCallbackType) { ++done; }));
    ASSERT_TRUE(engine->start());
    player->play();
    AudioPCMBuffer played(kMono44, 0), block;
    while (played.frameLength() < 44100 + 4096) {
        ASSERT_TRUE(engine->renderOffline(512, block));
        played.append(block);
        runDue();
    }
    EXPECT_NEAR(soundEnd(played.channelData(0), played.frameLength()), 44100, 16);
    EXPECT_NEAR(measureFrequency(played.channelData(0), 22050 - 8000, 22050 + 8000, 44100), 440, 1)
        << "no gap or click where the second play begins";
    EXPECT_EQ(done, 2);

    std::filesystem::remove(path);
    auto st = player->scheduleFile(file, std::nullopt, AudioPlayerNodeCompletionCallbackType::DataConsumed, nullptr);
    EXPECT_FALSE(st);
}

// A file that cannot be read to its end (a disk error part way) plays what was read, then ends
// with a console line, and its completion says it failed rather than that it played.
TEST_F(AudioEngineTest, AReadErrorPartWayEndsThePlayAndTheCompletionSaysSo) {
    TempDir dir;
    const auto path = dir.path() / "word.wav";
    ASSERT_TRUE(writeFile(path, tone(440, 2.0)));
    auto engine = AudioEngine::make();
    ASSERT_TRUE(engine->enableManualRenderingMode(kMono44, 4096));
    auto player = std::make_shared<AudioPlayerNode>();
    engine->attach(player);
    ASSERT_TRUE(engine->connect(player, engine->outputNode(), kMono44));
    std::optional<Status> outcome;
    AudioFile::setReadFailureForTesting(20000);  // before the worker reads on
    ASSERT_TRUE(player->scheduleFile(*AudioFile::openForReading(path), std::nullopt,
                                     AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                     [&](AudioPlayerNodeCompletionCallbackType, const Status& st) { outcome = st; }));
    ASSERT_TRUE(engine->start());
    player->play();
    AudioPCMBuffer played(kMono44, 0), block;
    while (played.frameLength() < 44100 * 3 && !outcome) {
        ASSERT_TRUE(engine->renderOffline(512, block));
        played.append(block);
        runDue();
    }
    ASSERT_TRUE(outcome.has_value()) << "the completion came";
    ASSERT_FALSE(*outcome);
    EXPECT_NE(outcome->error().description.find("word.wav"), std::string::npos);
    EXPECT_TRUE(
        consoleHas("Audio: reading “word.wav” failed after 16384 frames: Could not read the file "
                   "(input/output error)"));
    EXPECT_NEAR(soundEnd(played.channelData(0), played.frameLength()), 16384, 8)
        << "what was read before the error played";
}

// Scheduling and stopping, again and again, on a player whose engine is not rendering (never
// started, or stopped): what each stop() dropped is let go at once, the completions with it (and
// never called), so scheduling is never refused for what is no longer there.
TEST_F(AudioEngineTest, WhatStopDropsIsFreedWhenTheEngineIsNotRendering) {
    for (const bool startedOnce : {false, true}) {
        SCOPED_TRACE(startedOnce ? "an engine started and stopped" : "an engine never started");
        auto engine = AudioEngine::make();
        ASSERT_TRUE(engine->enableManualRenderingMode(kMono44, 4096));
        auto player = std::make_shared<AudioPlayerNode>();
        engine->attach(player);
        ASSERT_TRUE(engine->connect(player, engine->outputNode(), kMono44));
        AudioPCMBuffer block;
        if (startedOnce) {
            ASSERT_TRUE(engine->start());
            player->play();
            ASSERT_TRUE(
                player->scheduleBuffer(tone(440, 0.1), AudioPlayerNodeCompletionCallbackType::DataConsumed, nullptr));
            ASSERT_TRUE(engine->renderOffline(512, block));  // the player is under way with it
            engine->stop();
        }
        auto held = std::make_shared<int>(0);  // held by every completion scheduled
        int called = 0;
        const AudioPCMBuffer word = tone(440, 0.2);
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(player->scheduleBuffer(word, AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                               [held, &called](AudioPlayerNodeCompletionCallbackType) { ++called; }))
                << "schedule " << i;
            if (i % 3 == 0) {
                ASSERT_TRUE(
                    player->scheduleBuffer(word, AudioPlayerNodeCompletionCallbackType::DataConsumed,
                                           [held, &called](AudioPlayerNodeCompletionCallbackType) { ++called; }));
            }
            player->stop();
            EXPECT_EQ(held.use_count(), 1) << "what stop() dropped is freed, after schedule " << i;
        }
        runDue();
        EXPECT_EQ(called, 0);
        // What is scheduled after the stops plays.
        ASSERT_TRUE(engine->start());
        player->play();
        ASSERT_TRUE(player->scheduleBuffer(word, AudioPlayerNodeCompletionCallbackType::DataConsumed,
                                           [held, &called](AudioPlayerNodeCompletionCallbackType) { ++called; }));
        for (int i = 0; i < 40 && called == 0; ++i) {
            ASSERT_TRUE(engine->renderOffline(512, block));
            runDue();
        }
        EXPECT_EQ(called, 1);
    }
}

// The output's own thread plays a word through the talker's chain while the main thread changes
// the rate, the pitch and the presets, resets the time-pitch unit, and then stops and schedules
// again while it renders: every hand-over between the two threads (a stretcher, effects, dropped
// segments) is exercised (the ThreadSanitizer build runs it), the word completes once and what
// is scheduled after it plays.
TEST_F(AudioEngineTest, ChangesFromTheMainThreadReachTheOutputThreadWhileItPlays) {
    AudioSystem::shared().setOutputMode(AudioOutputMode::NullFast);
    TempDir dir;
    const auto path = dir.path() / "word.wav";
    ASSERT_TRUE(writeFile(path, tone(440, 30.0, 22050)));
    auto engine = AudioEngine::make();
    auto player = std::make_shared<AudioPlayerNode>();
    auto tp = std::make_shared<AudioUnitTimePitch>();
    auto echo = std::make_shared<AudioUnitDistortion>();
    auto reverb = std::make_shared<AudioUnitReverb>();
    const std::vector<std::shared_ptr<AudioNode>> chain{player, tp, echo, reverb, engine->outputNode()};
    for (auto& n : chain) engine->attach(n);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) ASSERT_TRUE(engine->connect(chain[i], chain[i + 1], kMono44));
    int completions = 0;
    ASSERT_TRUE(player->scheduleFile(*AudioFile::openForReading(path), std::nullopt,
                                     AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                     [&](AudioPlayerNodeCompletionCallbackType) { ++completions; }));
    ASSERT_TRUE(engine->start());
    player->play();
    const std::function<void()> changes[] = {
        [&] { tp->reset(); },
        [&] { tp->setRate(1.7f); },
        [&] { tp->setPitch(500); },
        [&] { echo->loadFactoryPreset(AudioUnitDistortionPreset::MultiEchoTight2); },
        [&] { reverb->loadFactoryPreset(AudioUnitReverbPreset::Plate); },
        [&] { tp->setRate(0.8f); },
        [&] { tp->setPitch(-300); },
        [&] { reverb->reset(); },
    };
    std::size_t next = 0;
    std::int64_t lastAt = 0;
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            const std::int64_t now = AudioSystem::shared().framesRendered();
            if (next < std::size(changes) && now >= lastAt + 2048) {
                changes[next++]();
                lastAt = now;
            }
            return next == std::size(changes) && completions > 0;
        },
        120));
    EXPECT_EQ(completions, 1);
    // Stopped while the output renders, again and again, then a word that plays.
    const AudioPCMBuffer word = tone(440, 0.2);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(player->scheduleBuffer(word, AudioPlayerNodeCompletionCallbackType::DataConsumed, nullptr));
        player->play();
        player->stop();
    }
    player->play();
    ASSERT_TRUE(player->scheduleBuffer(word, AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                       [&](AudioPlayerNodeCompletionCallbackType) { ++completions; }));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return completions == 2; }, 120));
    engine->stop();
}

// A source of a constant that can hold one render part way: it writes its block (a value of its
// own), says so and waits for the main thread before it returns.
class HeldSource : public AudioNode {
public:
    std::string name() const override { return "HeldSource"; }
    int numberOfInputs() const override { return 0; }
    std::atomic<int> renders{0};
    std::atomic<bool> holdNext{false}, held{false}, released{false};

protected:
    AudioFormat defaultOutputFormat() const override { return kMono44; }
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>&) override {
        const bool hold = holdNext.exchange(false);
        std::fill_n(out.channelData(0), frames, hold ? 0.5f : 0.25f);
        if (hold) {
            held = true;
            while (!released) std::this_thread::yield();
        }
        ++renders;
        return true;
    }
};

// Passes its input on and keeps the lowest and highest sample of the block the source held.
class HeldBlockProbe : public AudioNode {
public:
    explicit HeldBlockProbe(HeldSource& source) : m_source(source) {}
    std::string name() const override { return "HeldBlockProbe"; }
    std::atomic<bool> seen{false};
    std::atomic<float> low{0}, high{0};

protected:
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) override {
        const bool active = pullInput(0, frames, out, markers);
        if (m_source.held && !seen) {
            const float* x = out.channelData(0);
            low = *std::min_element(x, x + frames);
            high = *std::max_element(x, x + frames);
            seen = true;
        }
        return active;
    }

private:
    HeldSource& m_source;
};

// A sox unit connected while the output plays gets its effects (and the buffer its input is pulled
// into) made on the main thread, while the output's thread pulls that input: the block pulled
// meanwhile reaches the unit's output whole. (The unit, dry only, gives its input back.)
TEST_F(AudioEngineTest, ASoxUnitPreparedWhileItPullsItsInputKeepsTheBlockItPulled) {
    for (const bool reverbUnit : {true, false}) {
        SCOPED_TRACE(reverbUnit ? "reverb" : "distortion");
        AudioSystem::shared().setOutputMode(AudioOutputMode::NullFast);
        auto engine = AudioEngine::make();
        auto source = std::make_shared<HeldSource>();
        auto probe = std::make_shared<HeldBlockProbe>(*source);
        engine->attach(source);
        engine->attach(probe);
        ASSERT_TRUE(engine->connect(source, probe, kMono44));
        ASSERT_TRUE(engine->connect(probe, engine->outputNode(), kMono44));
        ASSERT_TRUE(engine->start());
        std::shared_ptr<AudioNode> unit;
        if (reverbUnit) {
            auto reverb = std::make_shared<AudioUnitReverb>();
            reverb->setWetDryMix(0);
            unit = reverb;
        } else {
            auto distortion = std::make_shared<AudioUnitDistortion>();
            distortion->setWetDryMix(0);
            unit = distortion;
        }
        engine->attach(unit);
        ASSERT_TRUE(engine->connect(unit, probe, kMono44));
        ASSERT_TRUE(engine->connect(source, unit, kMono44));
        // Spun on, not through the run loop: the main queue would make the unit ready at a time
        // of its own (the unit asked for it as it first rendered).
        auto waitFor = [](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            return done();
        };
        const int connectedAt = source->renders;
        ASSERT_TRUE(waitFor([&] { return source->renders >= connectedAt + 3; }));
        source->holdNext = true;
        ASSERT_TRUE(waitFor([&] { return source->held.load(); }));
        unit->prepareToRender();  // what the main queue runs when the unit asks
        source->released = true;
        ASSERT_TRUE(waitFor([&] { return probe->seen.load(); }));
        EXPECT_EQ(probe->low.load(), 0.5f);
        EXPECT_EQ(probe->high.load(), 0.5f);
        engine->stop();
    }
}

// A node whose render throws, as a unit could when it meets a case it cannot handle.
class ThrowingNode : public AudioNode {
public:
    std::string name() const override { return "ThrowingNode"; }
    int numberOfInputs() const override { return 0; }
    std::atomic<int> throwsLeft{0};

protected:
    AudioFormat defaultOutputFormat() const override { return kMono44; }
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>&) override {
        for (int i = 0; i < frames; ++i) out.channelData(0)[i] = 0.25f;
        if (throwsLeft > 0) {
            --throwsLeft;
            throw std::length_error("vector::_M_default_append");
        }
        return true;
    }
};

// No exception leaves a render: an offline render says it failed (silence, no throw), the
// output's renders of the mix go on with the next block, and the console says what failed.
TEST_F(AudioEngineTest, AnExceptionInARenderEndsThatBlockAndIsReported) {
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "the output's render");
        auto engine = AudioEngine::make();
        if (offline) {
            ASSERT_TRUE(engine->enableManualRenderingMode(kMono44, 4096));
        }
        auto node = std::make_shared<ThrowingNode>();
        engine->attach(node);
        ASSERT_TRUE(engine->connect(node, engine->outputNode(), kMono44));
        ASSERT_TRUE(engine->start());
        node->throwsLeft = 2;
        const std::int64_t failuresBefore = AudioSystem::renderFailures();
        AudioPCMBuffer block;
        for (int i = 0; i < 3; ++i) {
            if (offline) {
                Result<ManualRenderingStatus> status = ManualRenderingStatus::Success;
                ASSERT_NO_THROW(status = engine->renderOffline(512, block));
                ASSERT_TRUE(status);
                EXPECT_EQ(*status, i < 2 ? ManualRenderingStatus::Error : ManualRenderingStatus::Success);
                EXPECT_EQ(block.channelData(0)[100], i < 2 ? 0.0f : 0.25f);
            } else {
                ASSERT_NO_THROW(AudioSystem::shared().render(512));
            }
        }
        EXPECT_EQ(AudioSystem::renderFailures() - failuresBefore, 2);
        if (!offline) {
            const AudioPCMBuffer out = AudioSystem::shared().captured();
            ASSERT_EQ(out.frameLength(), 3 * 512);
            EXPECT_EQ(out.channelData(0)[100], 0.0f) << "the failed block is not heard";
            EXPECT_NEAR(out.channelData(0)[2 * 512 + 100], 0.25f, 1e-6f) << "the next one is";
        }
        runDue();
        EXPECT_TRUE(
            consoleHas("Audio: a render failed (vector::_M_default_append); what it rendered of its block was cut "
                       "short (1 more failed before this line)"));
        engine->stop();
    }
}

TEST_F(AudioEngineTest, MicrophoneMissingMakesStartFail) {
    auto engine = AudioEngine::make();
    ASSERT_TRUE(engine->inputNode()->installTap(0, 1024, std::nullopt, [](const AudioPCMBuffer&, std::int64_t) {}));
    auto st = engine->start();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().description.find("microphone"), std::string::npos);
}

// A source that only counts the frames pulled from it.
class PullCountingNode : public AudioNode {
public:
    explicit PullCountingNode(double rate) : m_rate(rate) {}
    std::string name() const override { return "PullCountingNode"; }
    std::int64_t pulled = 0;

protected:
    AudioFormat defaultOutputFormat() const override { return AudioFormat{m_rate, 1}; }
    bool render(int frames, AudioPCMBuffer&, std::vector<Marker>&) override {
        pulled += frames;
        return true;
    }

private:
    double m_rate;
};

// A connection at a rate the resampler refuses is silence: its source is not pulled for output
// that never comes (each block once pulled 64 times the frames of that block at the source's rate).
TEST_F(AudioEngineTest, AConnectionAtARateTheResamplerRefusesIsSilentAndNotPulled) {
    EXPECT_FALSE(RateConverter(1, 2147483647.0, 44100).ready());
    EXPECT_TRUE(RateConverter(1, 48000, 44100).ready());
    auto engine = AudioEngine::make();
    ASSERT_TRUE(engine->enableManualRenderingMode(kMono44, 4096));
    auto source = std::make_shared<PullCountingNode>(2147483647.0);
    engine->attach(source);
    ASSERT_TRUE(engine->connect(source, engine->outputNode(), AudioFormat{2147483647.0, 1}));
    ASSERT_TRUE(engine->start());
    AudioPCMBuffer block;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine->renderOffline(512, block));
    EXPECT_EQ(block.frameLength(), 512);
    EXPECT_EQ(block.channelData(0)[100], 0.0f);
    EXPECT_EQ(source->pulled, 0);
}

}  // namespace
}  // namespace kit::test
