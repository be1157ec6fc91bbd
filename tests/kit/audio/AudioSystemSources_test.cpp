// The mix's source list changes while the output renders on its own thread, and from inside a
// render.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "AudioTestSupport.h"
#include "kit/audio/AudioSystem.h"

namespace kit::test {
namespace {

// Counts its renders; runs `onRender` (once) from inside one.
class CountingSource : public AudioRenderSource {
public:
    void render(AudioPCMBuffer& out, int frames) override {
        ++renders;
        for (int i = 0; i < frames; ++i) out.channelData(0)[i] += 0.25f;
        if (auto f = std::exchange(onRender, nullptr)) f();
    }
    std::atomic<int> renders{0};
    std::function<void()> onRender;
};

class AudioSystemSourcesTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        AudioSystem::shared().resetForTesting();
    }
    void TearDown() override {
        AudioSystem::shared().resetForTesting();
        KitTest::TearDown();
    }
};

TEST_F(AudioSystemSourcesTest, ASourceMayLeaveTheMixFromInsideItsOwnRender) {
    auto& system = AudioSystem::shared();
    system.setOutputMode(AudioOutputMode::Capture);
    auto a = std::make_shared<CountingSource>(), b = std::make_shared<CountingSource>();
    system.addSource(a);
    system.addSource(b);
    a->onRender = [&] { system.removeSource(a.get()); };  // must not wait for itself
    system.render(AudioSystem::kBlockFrames);
    EXPECT_FALSE(system.hasSource(a.get()));
    system.render(AudioSystem::kBlockFrames);
    EXPECT_EQ(a->renders, 1);
    EXPECT_EQ(b->renders, 2);
    auto mix = system.captured();
    EXPECT_FLOAT_EQ(mix.channelData(0)[0], 0.5f);
    EXPECT_FLOAT_EQ(mix.channelData(0)[AudioSystem::kBlockFrames], 0.25f);
}

// The null output renders as fast as it can on its own thread while sources come and go here;
// once removeSource returns the source is never rendered again.
TEST_F(AudioSystemSourcesTest, RemovedSourcesAreNotRenderedAfterRemoveReturns) {
    auto& system = AudioSystem::shared();
    system.setOutputMode(AudioOutputMode::NullFast);
    auto keeper = std::make_shared<CountingSource>();
    system.addSource(keeper);
    for (int round = 0; round < 200; ++round) {
        auto s = std::make_shared<CountingSource>();
        system.addSource(s);
        system.removeSource(s.get());
        const int after = s->renders;
        EXPECT_FALSE(system.hasSource(s.get()));
        const auto target = system.framesRendered() + 2 * AudioSystem::kBlockFrames;
        while (system.framesRendered() < target) std::this_thread::yield();
        ASSERT_EQ(s->renders, after) << "round " << round;
    }
    EXPECT_GT(keeper->renders, 200);
}

}  // namespace
}  // namespace kit::test
