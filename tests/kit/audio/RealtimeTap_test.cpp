// Taps of an engine that the output's own thread renders in real time (the null sink's thread, as
// fast as it renders): their blocks run on the taps' worker, in order, and never after stop.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/ReadAhead.h"
#include "kit/audio/TapRelay.h"
#include "kit/audio/TapTimeline.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"
#include "kit/services/PermissionStore.h"

namespace kit::test {
namespace {

class RealtimeTapTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        AudioSystem::shared().setOutputMode(AudioOutputMode::NullFast);
        PermissionStore::shared().reset();
        Config::shared().set("microphonePermission", "granted");
    }

    // A microphone file of `seconds` of a tone at 16 kHz.
    AudioPCMBuffer useMicrophone(double seconds) {
        AudioPCMBuffer heard = tone(300, seconds, 16000);
        EXPECT_TRUE(writeFile(home() / "mic.wav", heard));
        AudioSystem::shared().setMicrophoneFile(home() / "mic.wav");
        return heard;
    }

    // The count in the console line of a tap whose block fell behind, or 0.
    static long droppedInConsole() {
        const std::string tail = " tapped buffers of AVAudioInputNode were dropped: the tap's block fell behind";
        for (const auto& line : Console::shared().lines()) {
            if (line.rfind("Audio: ", 0) != 0 || line.size() <= tail.size() ||
                line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            long n = 0;
            std::from_chars(line.data() + 7, line.data() + line.size() - tail.size(), n);
            return n;
        }
        return 0;
    }
};

TEST_F(RealtimeTapTest, TheBlockGetsEveryBufferInOrderOffTheOutputThreadAndNoneAfterStop) {
    const AudioPCMBuffer mic = useMicrophone(1.5);
    auto engine = AudioEngine::make();
    auto input = engine->inputNode();
    AudioPCMBuffer heard(AudioFormat{16000, 1}, 0);
    std::vector<std::int64_t> times;
    std::vector<int> lengths;
    std::atomic<int> calls{0}, onOutputThread{0};
    ASSERT_TRUE(input->installTap(0, 1024, input->outputFormat(0), [&](const AudioPCMBuffer& b, std::int64_t t) {
        if (AudioSystem::isRealtimeRender()) ++onOutputThread;
        heard.append(b);
        times.push_back(t);
        lengths.push_back(b.frameLength());
        ++calls;
    }));
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls.load() * 1024 >= mic.frameLength(); }, 60));
    engine->stop();
    const int atStop = calls.load();
    // What was rendered before the stop has reached the block, in whole buffers but for the last,
    // which holds the rest; nothing comes after it.
    ASSERT_EQ(lengths.size(), static_cast<std::size_t>(atStop));
    for (std::size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 1024) << i;
    EXPECT_GT(lengths.back(), 0);
    EXPECT_LE(lengths.back(), 1024);

    EXPECT_EQ(onOutputThread.load(), 0);
    // The null sink renders faster than real time: a block slower than it may lose later buffers
    // (their time passes), never the first ring's worth.
    const std::size_t first = (mic.frameLength() + 1023) / 1024;
    ASSERT_GE(times.size(), first);
    for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(times[i], static_cast<std::int64_t>(i) * 1024);
    for (std::size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i], times[i - 1]);
    for (int i = 0; i < mic.frameLength(); ++i) ASSERT_EQ(heard.channelData(0)[i], mic.channelData(0)[i]) << i;
    input->removeTap(0);
    EXPECT_EQ(calls.load(), atStop);
}

TEST_F(RealtimeTapTest, ABlockThatFallsBehindLosesBuffersWithoutHoldingTheOutputAndTheCountIsWritten) {
    useMicrophone(0.5);
    auto engine = AudioEngine::make();
    auto input = engine->inputNode();
    std::atomic<bool> release{false}, gap{false};
    std::int64_t next = 0;
    ASSERT_TRUE(input->installTap(0, 1024, input->outputFormat(0), [&](const AudioPCMBuffer&, std::int64_t t) {
        release.wait(false);  // the first buffer holds the block until the ring has overflowed
        EXPECT_GE(t, next) << "in order";
        if (t != next) gap = true;  // time passed for the buffers dropped
        next = t + 1024;
    }));
    ASSERT_TRUE(engine->start());
    // The output goes on rendering while the block is held: twice what the ring holds.
    const auto start = AudioSystem::shared().framesRendered();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return AudioSystem::shared().framesRendered() - start >
                   2 * detail::TapRelay::kRingSeconds * AudioSystem::outputFormat().sampleRate;
        },
        60));
    release = true;
    release.notify_all();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gap.load(); }, 60));
    engine->stop();
    EXPECT_GT(droppedInConsole(), 0);
}

// A block that throws loses the buffer it was given, as a render that throws loses its block: the
// failure is counted and written to the console, and the next buffers still come (on the taps'
// worker as when the block runs inside a render).
TEST_F(RealtimeTapTest, ABlockThatThrowsLosesThatBufferOnlyAndTheFailureIsWritten) {
    useMicrophone(0.5);
    auto engine = AudioEngine::make();
    auto input = engine->inputNode();
    std::atomic<int> calls{0};
    const std::int64_t failuresBefore = AudioSystem::renderFailures();
    ASSERT_TRUE(input->installTap(0, 1024, input->outputFormat(0), [&](const AudioPCMBuffer&, std::int64_t) {
        if (calls++ == 0) throw std::runtime_error("the recording's disk is gone");
    }));
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls.load() >= 3; }, 60));
    engine->stop();
    EXPECT_EQ(AudioSystem::renderFailures() - failuresBefore, 1);
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            return consoleHas(
                "Audio: a render failed (the recording's disk is gone); what it rendered of its block was cut short");
        },
        10));
}

// The buffers handed between threads on the way of a tapped or a played sound take at most so
// many bytes whatever the format a file declares: the tap's ring and its two sides' buffers
// (AudioNode::installTap: the recorder, speech), the read-ahead's ring and blocks
// (AudioPlayerNode, AudioFilePlayer). An ordinary format still gets what it asked for.
TEST(BuffersBetweenThreadsTest, TakeBytesBoundedByWhatTheyFeedWhateverTheFormat) {
    struct Case {
        const char* name;
        AudioFormat format;
        bool ordinary;  // the tap gets 1024-frame buffers and a ring of kRingSeconds
    };
    const Case cases[] = {
        {"a microphone: mono at 44.1 kHz", {44100, 1}, true},
        {"stereo at 48 kHz", {48000, 2}, true},
        {"256 channels at 768 kHz", {768000, 256}, false},
        {"1024 channels at 768 kHz", {768000, 1024}, false},
        {"65535 channels, the most a WAV header holds", {768000, 65535}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tap = detail::TapRelay::make(c.format, 1024, [](const AudioPCMBuffer&, std::int64_t) {});
        EXPECT_LE(tap->bytes(), detail::TapRelay::kRingBytes + 2 * detail::TapRelay::kBufferBytes);
        EXPECT_LE(static_cast<std::size_t>(tap->bufferFrames()) * c.format.channels * sizeof(float),
                  detail::TapRelay::kBufferBytes);
        if (c.ordinary) {
            EXPECT_EQ(tap->bufferFrames(), 1024);
            EXPECT_GE(static_cast<double>(tap->ringBuffers()) * 1024,
                      detail::TapRelay::kRingSeconds * c.format.sampleRate);
        }

        // A source of the same format, played by a player node connected in it.
        AudioPCMBuffer source(c.format, 64);
        source.setFrameLength(64);
        auto stream = detail::ReadAhead::make(nullptr, source, c.format, c.format);
        AudioPCMBuffer out(c.format, 64);
        EXPECT_EQ(stream->take(out, 0, 64, 1.0f), 64);  // waits for the worker
        // To its end: the worker is done with the stream.
        while (!stream->finished()) EXPECT_EQ(stream->take(out, 0, 1, 1.0f), 0);
        EXPECT_LE(stream->bytes(), detail::ReadAhead::kRingBytes + 2 * detail::ReadAhead::kBlockBytes);
    }
}

// A tap whose block fell behind dropped buffers, and their time passed: what keeps the sound puts
// silence in their place (the recorder's "recording.wav" through TapTimeline).
TEST(TapTimelineTest, DroppedBuffersBecomeSilenceAndEveryBufferKeepsItsTime) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;  // of the 4-frame buffers the block got
        std::string laid;                 // what was written, a letter a frame: x sound, . silence
    };
    const Case cases[] = {
        {"none dropped", {0, 4, 8}, "xxxxxxxxxxxx"},
        {"one dropped", {0, 8}, "xxxx....xxxx"},
        {"the first dropped", {4, 8}, "....xxxxxxxx"},
        {"a long stall, in pieces of a buffer", {0, 16}, "xxxx............xxxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPCMBuffer buffer(AudioFormat{44100, 2}, 4);
        buffer.setFrameLength(4);
        for (int ch = 0; ch < 2; ++ch) std::fill_n(buffer.channelData(ch), 4, 1.0f);
        std::string laid;
        int largest = 0;
        TapTimeline timeline;
        for (const std::int64_t t : c.times)
            ASSERT_TRUE(timeline.place(buffer, t, [&](const AudioPCMBuffer& b) -> Status {
                EXPECT_EQ(b.format(), buffer.format());
                largest = std::max(largest, b.frameLength());
                for (int i = 0; i < b.frameLength(); ++i) laid += b.channelData(1)[i] != 0 ? 'x' : '.';
                return {};
            }));
        EXPECT_EQ(laid, c.laid);
        EXPECT_EQ(timeline.end(), static_cast<std::int64_t>(c.laid.size()));
        EXPECT_LE(largest, 4);
    }
    // A write that fails stops the placing there and says why.
    TapTimeline timeline;
    AudioPCMBuffer buffer(AudioFormat{44100, 1}, 4);
    buffer.setFrameLength(4);
    int writes = 0;
    const auto failed = timeline.place(buffer, 12, [&](const AudioPCMBuffer&) -> Status {
        ++writes;
        return Error{"The disk is full", 28, "test"};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description, "The disk is full");
    EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace kit::test
