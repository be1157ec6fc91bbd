#include "kit/gfx/Gif.h"

#include "GifTestWriter.h"
#include "TestSupport.h"

using namespace kit;
using gifwriter::solid;

TEST(GifTest, FramesAreComposedWithOffsetsTransparencyAndDisposal) {
    // 1: red 4x4. 2: blue 2x2 at (1,1), restore-to-background afterwards.
    // 3: green 1x1 at (0,0) over what is left. 4: a frame of transparent pixels plus one green
    // pixel at (3,3), restore-to-previous. 5: nothing new (a 1x1 transparent pixel).
    gifwriter::Frame f2 = solid(2, 2, 3, 20, 1, 1);
    f2.disposal = DISPOSE_BACKGROUND;
    gifwriter::Frame f4 = solid(4, 4, 0, 5);
    f4.transparent = 0;
    f4.indices[15] = 2;
    f4.disposal = DISPOSE_PREVIOUS;
    gifwriter::Frame f5 = solid(1, 1, 0, 0);
    f5.transparent = 0;
    gifwriter::Frame f6 = solid(1, 1, 1, 7);
    f6.withControlBlock = false;
    auto bytes = gifwriter::write(4, 4, {solid(4, 4, 1, 10), f2, solid(1, 1, 2, 30), f4, f5, f6});

    auto gif = decodeGif(bytes);
    ASSERT_TRUE(gif.ok()) << gif.error().description;
    EXPECT_EQ(gif->widthPx, 4);
    ASSERT_EQ(gif->frames.size(), 6u);
    std::vector<int> delays;
    for (const auto& f : gif->frames) delays.push_back(f.delayCentiseconds);
    EXPECT_EQ(delays, (std::vector<int>{10, 20, 30, 5, 0, 0}));

    auto px = [&](int frame, int x, int y) { return gif->frames[frame].image->pixel(x, y); };
    EXPECT_EQ(px(0, 2, 2), Color::red());
    EXPECT_EQ(px(1, 0, 0), Color::red());
    EXPECT_EQ(px(1, 1, 1), Color::blue());
    EXPECT_EQ(px(1, 2, 2), Color::blue());
    EXPECT_EQ(px(2, 0, 0), Color::green());
    EXPECT_EQ(px(2, 1, 1).a, 0);  // the blue square was cleared to transparent
    EXPECT_EQ(px(2, 3, 3), Color::red());
    EXPECT_EQ(px(3, 3, 3), Color::green());  // frame 4 painted one pixel...
    EXPECT_EQ(px(3, 0, 0), Color::green());  // ...and its transparent ones let frame 3 show
    EXPECT_EQ(px(4, 3, 3), Color::red());    // ...then it was undone
    EXPECT_EQ(gif->frames[0].image->scale(), 1);
}

TEST(GifTest, NotAGifOrBrokenGifIsAnError) {
    auto good = gifwriter::write(2, 2, {solid(2, 2, 1, 10), solid(2, 2, 2, 10)});
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {'G', 'I', 'F'},
        {0x89, 'P', 'N', 'G', 0, 0, 0, 0},
        std::vector<uint8_t>(good.begin(), good.begin() + 20),  // header only
    };
    for (const auto& b : bad) EXPECT_FALSE(decodeGif(b).ok());
    // Cut inside the third frame: the first two are still there.
    auto three = gifwriter::write(2, 2, {solid(2, 2, 1, 10), solid(2, 2, 2, 10), solid(2, 2, 3, 10)});
    std::vector<uint8_t> cut(three.begin(), three.end() - 3);
    auto partial = decodeGif(cut);
    ASSERT_TRUE(partial.ok());
    ASSERT_EQ(partial->frames.size(), 2u);
    EXPECT_EQ(partial->frames[1].image->pixel(0, 0), Color::green());
}
