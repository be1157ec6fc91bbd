/*
 * Tests the voice chain that plays one recorded word through pitch, stretch, echo and reverb
 * units. The fixture writes a two-second 440 Hz tone at 22050 Hz and opens it as the chain's audio
 * file. Tests then either pick a voice through the "spokenName" default and call applyVoiceEffect,
 * or call playWithEffects with explicit values. The shared audio system is rendered in 512-frame
 * blocks at 44100 Hz, and the main queue is drained between blocks. The end of a play is the
 * console line "Done playing". An earlier play's end notice must never stop a later engine.
 */
#include "talk/VoiceEffectsChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "../kit/audio/AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioPlayerNode.h"
#include "kit/audio/AudioSession.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/Console.h"
#include "kit/core/UserDefaults.h"

// The voice settings print as the voice name in test names and messages (found by argument-
// dependent lookup, so it stands in the type's own namespace).
void PrintTo(const VoiceSettings& v, std::ostream* os) {
    *os << v.name;
}

namespace {

using namespace kit::test;

class VoiceEffectsChainTest : public CaptureAudioTest {
protected:
    void SetUp() override {
        CaptureAudioTest::SetUp();
        word = dir.path() / "text.wav";
        // A "word": two seconds of 440 Hz at the synthesizer's rate.
        ASSERT_TRUE(writeFile(word, tone(440, 2.0, 22050)));
        auto f = kit::AudioFile::openForReading(word);
        ASSERT_TRUE(f);
        chain.audioFile = *f;
    }
    // The console is not cleared between plays, so callers compare this count against an earlier
    // one.
    int doneLines() const {
        int n = 0;
        for (auto& l : kit::Console::shared().lines()) n += l == "Done playing";
        return n;
    }
    // Renders block by block, handing the main queue a turn after each, until "Done playing"
    // (or `limit` seconds). Returns the frames rendered when it came.
    int renderUntilDone(double limit) {
        // With limit 3, up to 132300 frames are rendered, in 259 blocks. The return value includes
        // the block during which "Done playing" appeared, and is -1 if it never did.
        const int before = doneLines();
        for (int rendered = 0; rendered < limit * 44100; rendered += 512) {
            kit::AudioSystem::shared().render(512);
            runDue();
            if (doneLines() > before) return rendered + 512;
        }
        return -1;
    }
    // Counts the distinct nodes that appear at either end of a connection. Units that are attached
    // but not connected are not counted.
    static int elements(const kit::AudioEngine& e) {
        std::set<const kit::AudioNode*> nodes;
        for (auto& c : e.connections()) {
            nodes.insert(c.source.get());
            nodes.insert(c.destination.get());
        }
        return static_cast<int>(nodes.size());
    }

    TempDir dir;
    std::filesystem::path word;
    VoiceEffectsChain chain;
};

// Parameterised by each entry of voiceTable.
class VoiceTableTest : public VoiceEffectsChainTest, public ::testing::WithParamInterface<VoiceSettings> {};

TEST_P(VoiceTableTest, EachVoiceShiftsPitchAndStretchesTheWord) {
    const VoiceSettings v = GetParam();
    kit::UserDefaults::standard().setString("spokenName", v.name);
    chain.applyVoiceEffect();
    EXPECT_TRUE(consoleHas(std::string("The voice name is Optional(\"") + v.name + "\")"));
    // The limit is the stretched word plus one second; for a voice at rate 0.5 that is 5 s.
    const int doneAt = renderUntilDone(2.0 / v.rate + 1.0);
    ASSERT_GT(doneAt, 0);
    EXPECT_EQ(doneLines(), 1);
    EXPECT_FALSE(chain.audioEngine->isRunning()) << "the finished play's engine is stopped";

    auto out = kit::AudioSystem::shared().captured();
    const float* x = out.channelData(0);
    const int start = soundStart(x, out.frameLength());
    // A rate r stretches the 2 s word to 2 / r seconds of 44100 Hz output; at r = 0.5 that is
    // 176400 frames.
    const double expectedFrames = 2.0 / v.rate * 44100;
    // "Done playing" comes with the block that holds the last stretched sample.
    EXPECT_NEAR(doneAt - start, expectedFrames, 512);
    // Pitch is in cents. For -700, 440 × 2^(-700/1200) ≈ 293.7 Hz. The first and last 0.1 s (4410
    // frames) of the sound are skipped, and the tolerance is 0.5%.
    const double expectedFreq = 440 * std::pow(2.0, v.pitch / 1200.0);
    EXPECT_NEAR(measureFrequency(x, start + 4410, start + static_cast<int>(expectedFrames) - 4410, 44100), expectedFreq,
                expectedFreq * 0.005);
    // A reverberant voice rings past the word, so only dry voices have their sound end checked.
    if (!v.reverb) {
        EXPECT_NEAR(soundEnd(x, out.frameLength()) - start, expectedFrames, 512);
    }
    // Nothing more after the stop.
    kit::AudioSystem::shared().clearCapture();
    kit::AudioSystem::shared().render(4410);
    runDue();
    EXPECT_EQ(rms(kit::AudioSystem::shared().captured().channelData(0), 0, 4410), 0.0);
    EXPECT_EQ(doneLines(), 1);
}

// The generated test names are the voice names.
INSTANTIATE_TEST_SUITE_P(SixVoices, VoiceTableTest, ::testing::ValuesIn(voiceTable),
                         [](const auto& info) { return std::string(info.param.name); });

// wordEnd already adds one block to the stretched length. The tail is measured from half a block
// later until 0.5 s after wordEnd.
TEST_F(VoiceEffectsChainTest, ReverbRingsOnOnlyForTheReverberantVoices) {
    // Render well past the word before the main queue hears of its end: what the graph makes
    // after the last sample is the reverb's tail.
    auto tailAfterWord = [&](const char* name) {
        kit::AudioSystem::shared().clearCapture();
        kit::UserDefaults::standard().setString("spokenName", name);
        chain.applyVoiceEffect();
        const VoiceSettings* v = voiceNamed(name);
        const int wordEnd = static_cast<int>(2.0 / v->rate * 44100) + 512;
        kit::AudioSystem::shared().render(wordEnd + 22050);
        runDue();
        auto out = kit::AudioSystem::shared().captured();
        return rms(out.channelData(0), wordEnd + 256, wordEnd + 22050);
    };
    EXPECT_GT(tailAfterWord("Riley"), 1e-3);
    EXPECT_GT(tailAfterWord("Dakota"), 1e-3);
    EXPECT_EQ(tailAfterWord("Alex"), 0.0) << "Alex's hall flag is off, but so is its reverb";
    EXPECT_EQ(tailAfterWord("Jordan"), 0.0);
}

// Each enabled effect adds one element and one connection to the base 3 and 2. All five units stay
// attached either way, every connection is 44100 Hz mono, and the last one always feeds the output
// node.
TEST_F(VoiceEffectsChainTest, ChainShapeFollowsTheFlags) {
    struct Case {
        bool echo, reverb;
        int elements, connections;
    };
    for (auto c :
         {Case{false, false, 3, 2}, Case{true, false, 4, 3}, Case{false, true, 4, 3}, Case{true, true, 5, 4}}) {
        chain.playWithEffects(1.0f, 0.0f, c.echo, c.reverb, true);
        EXPECT_EQ(elements(*chain.audioEngine), c.elements);
        EXPECT_EQ(chain.audioEngine->connections().size(), static_cast<size_t>(c.connections));
        EXPECT_EQ(chain.audioEngine->attachedNodes().size(), 5u) << "every unit is attached";
        for (auto& conn : chain.audioEngine->connections())
            EXPECT_EQ(conn.format, kit::AudioFormat::standard(44100, 1));
        EXPECT_EQ(chain.audioEngine->connections().back().destination, chain.audioEngine->outputNode());
    }
}

TEST_F(VoiceEffectsChainTest, UnknownOrMissingNamePlaysNothing) {
    for (const char* name : {"alex", ""}) {
        kit::UserDefaults::standard().setString("spokenName", name);
        chain.applyVoiceEffect();
        EXPECT_TRUE(consoleHas(std::string("The voice name is Optional(\"") + name + "\")"));
        EXPECT_EQ(chain.audioEngine, nullptr);
    }
    kit::UserDefaults::standard().remove("spokenName");
    chain.applyVoiceEffect();
    EXPECT_TRUE(consoleHas("The voice name is nil"));
    EXPECT_EQ(chain.audioEngine, nullptr);
}

TEST_F(VoiceEffectsChainTest, EngineThatCannotStartGivesItsConsoleLine) {
    // The injected start failure has to surface as "showAlert " followed by its description. The
    // engine is still kept, but it never runs, so 3 s of output stays silent and no play ends.
    kit::AudioSystem::shared().setEngineStartFailure(kit::Error{"no output hardware", -10851, "test"});
    chain.playWithEffects(0.9f, -700.0f, false, true, true);
    EXPECT_TRUE(consoleHas("showAlert no output hardware"));
    ASSERT_NE(chain.audioEngine, nullptr);
    EXPECT_FALSE(chain.audioEngine->isRunning());
    kit::AudioSystem::shared().render(44100 * 3);
    runDue();
    EXPECT_EQ(rms(kit::AudioSystem::shared().captured().channelData(0), 0, 44100 * 3), 0.0);
    EXPECT_EQ(doneLines(), 0);
}

// 88200 frames of word plus 2048 have been rendered, so the first play's end has been reached. Its
// notice is still queued when the second play starts. Handling that notice stops only the first
// engine, and the second still plays to its own end.
TEST_F(VoiceEffectsChainTest, OlderPlaysCompletionNeverStopsANewerPlay) {
    chain.playWithEffects(1.0f, 0.0f, false, false, true);
    auto first = chain.audioEngine;
    kit::AudioSystem::shared().render(44100 * 2 + 2048);    // the first word has played out...
    chain.playWithEffects(1.0f, 0.0f, false, false, true);  // ...and a new one starts before its notice is handled
    auto second = chain.audioEngine;
    ASSERT_NE(first, second);
    runDue();
    EXPECT_EQ(doneLines(), 1);
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(second->isRunning());
    ASSERT_GT(renderUntilDone(3.0), 0);
    EXPECT_EQ(doneLines(), 2);
    EXPECT_FALSE(second->isRunning());
}

// With no file the graph is still built, but nothing plays, so no "Done playing" comes within a
// second.
TEST_F(VoiceEffectsChainTest, NoFileBuildsTheGraphButPlaysNothing) {
    chain.audioFile.reset();
    chain.playWithEffects(1.0f, 0.0f, false, false, true);
    ASSERT_NE(chain.audioEngine, nullptr);
    kit::AudioSystem::shared().render(44100);
    runDue();
    EXPECT_EQ(doneLines(), 0);
}

// Checks the category, the mode, the option bits' value and that the session is active. After a
// reset, an injected SetActive failure must be logged with its description.
TEST_F(VoiceEffectsChainTest, SessionIsSetForPlayAndRecordThroughTheSpeaker) {
    auto& session = kit::AudioSession::sharedInstance();
    VoiceEffectsChain::configureAudioSession();
    EXPECT_EQ(session.category(), kit::AudioSessionCategory::PlayAndRecord);
    EXPECT_EQ(session.mode(), kit::AudioSessionMode::Default);
    EXPECT_EQ(static_cast<unsigned>(session.categoryOptions()), 12u);
    EXPECT_TRUE(session.isActive());
    session.reset();
    session.injectFailure(kit::AudioSession::Operation::SetActive, kit::Error{"session busy", 560557684, "test"});
    VoiceEffectsChain::configureAudioSession();
    EXPECT_TRUE(consoleHas("Failed to configure audio session: session busy"));
}

}  // namespace
