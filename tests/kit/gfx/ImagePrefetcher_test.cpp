// Decoding images ahead on worker threads: waits for the workers through the run loop (their
// hand-over is a main-queue task), never for a fixed time.
#include "kit/gfx/ImagePrefetcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"

using namespace kit;

namespace {

constexpr int kAheadW = 64, kAheadH = 32, kAheadBytes = kAheadW * kAheadH * 4, kAheadFrames = 12;

class ImagePrefetcherTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        Paths::addResourceDir(dir.path());
        budget = Image::decodedBudget();
        Image::setDecodedBudget(8 * kAheadBytes);
        for (int i = 0; i < kAheadFrames; ++i) {
            auto c = Canvas::create(kAheadW, kAheadH, 1);
            {
                GraphicsContext g(*c);
                g.fillRect({0, 0, double(kAheadW), double(kAheadH)}, Color::white(i / 20.0));
            }
            ASSERT_TRUE(c->writePng(dir.path() / fmt::format("f{:02d}.png", i)).ok());
        }
        for (int i = 0; i < kAheadFrames; ++i) frames.push_back(Image::named(fmt::format("f{:02d}", i)));
        decodesBefore = Image::decodes();
    }
    void TearDown() override {
        // Decodes still under way hand their results over before the next test's run loop and
        // clock are set up.
        DispatchQueue::global().waitUntilIdle();
        frames.clear();
        Image::clearCache();
        Image::setDecodedBudget(budget);
        test::KitTest::TearDown();
    }
    // Pumps the run loop until the workers' decodes have been handed over.
    void waitFor(const ImagePrefetcher& p) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return p.pending() == 0; }, 20));
    }
    std::vector<Image::Ptr> from(int first, int count = kAheadFrames) const {
        return {frames.begin() + first, frames.begin() + std::min(kAheadFrames, first + count)};
    }
    std::vector<int> resident() const {
        std::vector<int> r;
        for (int i = 0; i < kAheadFrames; ++i)
            if (frames[i]->isResident()) r.push_back(i);
        return r;
    }
    void draw(const Image& img) {
        auto c = Canvas::create(8, 8, 1);
        GraphicsContext g(*c);
        g.drawImage(img, {0, 0, 8, 8});
    }

    test::TempDir dir;
    int64_t budget = 0;
    int64_t decodesBefore = 0;
    std::vector<Image::Ptr> frames;
};

}  // namespace

TEST_F(ImagePrefetcherTest, DecodesAheadOnWorkersIntoTheBudgetAndDrawingFindsThePixels) {
    ImagePrefetcher ahead(6);
    ahead.prefetch(frames);
    // Half the budget (four frames) is the limit; the pixels count from the start and are
    // handed over only on the main thread.
    EXPECT_EQ(ahead.pending(), 4);
    EXPECT_EQ(Image::decodedBytes(), 4 * kAheadBytes);
    EXPECT_TRUE(resident().empty());
    waitFor(ahead);
    EXPECT_EQ(resident(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ahead.held(), 4);
    EXPECT_EQ(Image::decodes() - decodesBefore, 4);
    EXPECT_EQ(Image::decodedBytes(), 4 * kAheadBytes);

    // Drawing finds them decoded, with the right pixels.
    for (int i = 0; i < 4; ++i) draw(*frames[i]);
    EXPECT_NEAR(frames[3]->pixel(5, 5).r, 3 / 20.0, 0.01);
    EXPECT_EQ(Image::decodes() - decodesBefore, 4) << "no decode on draw";

    // The window moves on: what it left behind is given back, what it keeps is not decoded again.
    ahead.prefetch(from(2));
    EXPECT_EQ(ahead.pending(), 2);
    waitFor(ahead);
    EXPECT_EQ(resident(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(Image::decodes() - decodesBefore, 6);
    EXPECT_LE(Image::decodedBytes(), Image::decodedBudget());

    // Passed over (the window jumped): given back as well.
    ahead.prefetch(from(9));
    waitFor(ahead);
    EXPECT_EQ(resident(), (std::vector<int>{9, 10, 11}));
    EXPECT_EQ(ahead.held(), 3);
}

TEST_F(ImagePrefetcherTest, TheBudgetHoldsWithOtherImagesDrawnAndDecodesUnderWay) {
    // Six frames drawn fill most of the budget of eight.
    for (int i = 6; i < kAheadFrames; ++i) draw(*frames[i]);
    EXPECT_EQ(Image::decodedBytes(), 6 * kAheadBytes);
    ImagePrefetcher ahead(4);
    ahead.prefetch(from(0, 4));
    // Room is made before the decodes start: the least recently drawn go.
    EXPECT_LE(Image::decodedBytes(), Image::decodedBudget());
    EXPECT_EQ(resident(), (std::vector<int>{8, 9, 10, 11}));
    // A frame drawn while it is being decoded ahead is decoded on the spot; the worker's pixels
    // are given back when they come, and nothing is counted twice.
    draw(*frames[0]);
    EXPECT_LE(Image::decodedBytes(), Image::decodedBudget());
    waitFor(ahead);
    EXPECT_LE(Image::decodedBytes(), Image::decodedBudget());
    EXPECT_EQ(Image::decodedBytes(), int64_t(resident().size()) * kAheadBytes);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(frames[i]->isResident()) << i;

    ahead.cancel();
    for (auto& f : frames) f->discardPixels();

    // Decodes under way count toward the limit: a window moving faster than the workers does not
    // pile up more pixels, and what it left behind is given back when it comes.
    ImagePrefetcher quick(4);
    quick.prefetch(from(0, 4));
    quick.prefetch(from(4, 4));
    quick.prefetch(from(8, 4));
    EXPECT_EQ(quick.pending(), 4);
    EXPECT_EQ(Image::decodedBytes(), 4 * kAheadBytes);
    waitFor(quick);
    EXPECT_TRUE(resident().empty());
    EXPECT_EQ(quick.held(), 0);
    EXPECT_EQ(Image::decodedBytes(), 0);
    quick.prefetch(from(8, 4));
    waitFor(quick);
    EXPECT_EQ(resident(), (std::vector<int>{8, 9, 10, 11}));

    // A budget too small for half a frame gets nothing decoded ahead.
    Image::setDecodedBudget(kAheadBytes);
    ImagePrefetcher none(4);
    none.prefetch(from(4, 4));
    EXPECT_EQ(none.pending(), 0);
}

TEST_F(ImagePrefetcherTest, CancellingOrGoingAwayMidwayHoldsNothing) {
    struct Case {
        const char* name;
        bool waitFirst;  // the first decodes handed over before stopping
        bool destroy;    // the prefetcher goes instead of cancelling
    };
    for (const Case& c : {Case{"cancel under way", false, false}, Case{"cancel after", true, false},
                          Case{"destroyed under way", false, true}, Case{"destroyed after", true, true}}) {
        SCOPED_TRACE(c.name);
        auto ahead = std::make_unique<ImagePrefetcher>(4);
        ahead->prefetch(from(0, 4));
        if (c.waitFirst) {
            waitFor(*ahead);
            EXPECT_EQ(resident().size(), 4u);
        }
        if (c.destroy) {
            ahead.reset();
        } else {
            ahead->cancel();
            waitFor(*ahead);
        }
        // Whatever was under way comes back and is given back.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [] { return DispatchQueue::backgroundWorkInFlight() == 0 && Image::decodedBytes() == 0; }, 20));
        EXPECT_TRUE(resident().empty());
        if (ahead) {
            EXPECT_EQ(ahead->held(), 0);
            // It serves again after a cancel.
            ahead->prefetch(from(4, 2));
            waitFor(*ahead);
            EXPECT_EQ(resident(), (std::vector<int>{4, 5}));
            ahead->cancel();
            EXPECT_TRUE(resident().empty());
        }
    }
}

TEST_F(ImagePrefetcherTest, ACorruptFrameDecodedAheadFailsOnceAndDrawsNothing) {
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(dir.path() / "f00.png", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes.resize(bytes.size() - 30);  // the header is whole, the pixels are not
    {
        std::ofstream out(dir.path() / "cut.png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto cut = Image::named("cut");
    ASSERT_TRUE(cut);
    ImagePrefetcher ahead(4);
    ahead.prefetch({cut, frames[1]});
    waitFor(ahead);
    EXPECT_FALSE(cut->isResident());
    EXPECT_TRUE(frames[1]->isResident());
    EXPECT_EQ(Image::decodedBytes(), kAheadBytes);
    EXPECT_FALSE(cut->loadPixels());
    draw(*cut);
    ahead.prefetch({cut});  // not tried again
    EXPECT_EQ(ahead.pending(), 0);
    auto lines = Console::shared().lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Image \"cut\": corrupt PNG", 0) == 0; }),
              1);
}
