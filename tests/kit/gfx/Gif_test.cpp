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

namespace {

// A w x h image of one premultiplied colour `argb`, with the pixel (0, 0) `corner` instead.
Image::Ptr filled(int w, int h, uint32_t argb, uint32_t corner) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, argb);
    px[0] = corner;
    return *Image::fromPremultipliedARGB(w, h, px.data(), w);
}

}  // namespace

TEST(GifTest, EncodedFramesDecodeWithTheirColoursDelaysAndTransparency) {
    // Frame 1: red with a faint (alpha 100) corner, which becomes transparent; frame 2: blue with
    // a mostly opaque (alpha 200) corner, which keeps its colour.
    auto bytes =
        encodeGif({filled(6, 4, 0xffff0000, 0x64323232), filled(6, 4, 0xff0000ff, 0xc8000000 | 0x00c80000)}, 7);
    ASSERT_TRUE(bytes.ok()) << bytes.error().description;
    auto gif = decodeGif(*bytes);
    ASSERT_TRUE(gif.ok()) << gif.error().description;
    EXPECT_EQ(gif->widthPx, 6);
    EXPECT_EQ(gif->heightPx, 4);
    ASSERT_EQ(gif->frames.size(), 2u);
    for (const auto& f : gif->frames) EXPECT_EQ(f.delayCentiseconds, 7);
    EXPECT_EQ(gif->frames[0].image->pixel(3, 2), Color::red());
    EXPECT_EQ(gif->frames[0].image->pixel(0, 0).a, 0);
    EXPECT_EQ(gif->frames[1].image->pixel(3, 2), Color::rgb(0, 0, 1));
    EXPECT_EQ(gif->frames[1].image->pixel(0, 0), Color::red());  // 0xc8 red at alpha 0xc8: pure red
}

TEST(GifTest, EncodingRefusesNoFramesAndFramesOfOtherSizes) {
    EXPECT_FALSE(encodeGif({}, 5).ok());
    EXPECT_FALSE(encodeGif({nullptr}, 5).ok());
    EXPECT_FALSE(encodeGif({filled(4, 4, 0xff000000, 0), filled(4, 5, 0xff000000, 0)}, 5).ok());
    EXPECT_FALSE(encodeGif({filled(4, 4, 0xff000000, 0)}, -1).ok());
}
