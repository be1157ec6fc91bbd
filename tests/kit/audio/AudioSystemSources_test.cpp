// The mix's source list changes while the output renders on its own thread, and from inside a
// render.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "AudioTestSupport.h"
#include "kit/audio/AudioSystem.h"

// Allocations anywhere in this test program while g_countAllocations is set. The replacement
// operators pair malloc with free, which GCC cannot see through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<int> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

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
        (void)AudioSystem::shared();  // made now, so that the fixture puts it back afterwards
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

// The output thread renders block after block of a source while this thread only waits: nothing
// is allocated on either side.
TEST_F(AudioSystemSourcesTest, RenderingTheMixAllocatesNothing) {
    auto& system = AudioSystem::shared();
    system.setOutputMode(AudioOutputMode::NullFast);
    auto source = std::make_shared<CountingSource>();
    system.addSource(source);
    auto waitForBlocks = [&](int blocks) {
        const auto target = system.framesRendered() + blocks * AudioSystem::kBlockFrames;
        while (system.framesRendered() < target) std::this_thread::yield();
    };
    waitForBlocks(4);  // the output thread's first block sets up its buffer
    g_allocations = 0;
    g_countAllocations = true;
    waitForBlocks(50);
    g_countAllocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
}  // namespace kit::test
