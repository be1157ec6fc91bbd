#include "kit/gfx/Blur.h"

#include <cstring>
#include <vector>

#include "TestSupport.h"

namespace {

constexpr int kSide = 41, kStride = kSide * 4;

uint32_t at(const std::vector<uint8_t>& px, int x, int y) {
    uint32_t v;
    std::memcpy(&v, px.data() + y * kStride + x * 4, 4);
    return v;
}

}  // namespace

TEST(BlurTest, PremultipliedBlurSpreadsEveryChannelAlikeAndSymmetrically) {
    // An opaque orange 3x3 block in the middle of a clear picture.
    std::vector<uint8_t> px(kStride * kSide, 0);
    for (int y = 19; y <= 21; ++y)
        for (int x = 19; x <= 21; ++x) {
            const uint32_t orange = 0xffff8000;
            std::memcpy(px.data() + y * kStride + x * 4, &orange, 4);
        }
    kit::blurPremultiplied(px.data(), kSide, kSide, kStride, 3);
    const uint32_t centre = at(px, 20, 20), near = at(px, 20, 25);
    EXPECT_LT(centre >> 24, 255u) << "the block spread out";
    ASSERT_GT(near >> 24, 0u) << "the glow reaches 5 px away";
    for (uint32_t v : {centre, near}) {
        const uint32_t a = v >> 24, r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
        EXPECT_NEAR(r, a, 1u);      // still orange: red follows alpha,
        EXPECT_NEAR(g * 2, a, 3u);  // green is half of it,
        EXPECT_EQ(b, 0u);           // and no blue appears
    }
    EXPECT_EQ(at(px, 20, 15), near);
    EXPECT_EQ(at(px, 15, 20), near);
    EXPECT_EQ(at(px, 0, 0), 0u) << "nothing reaches the corner";
}

TEST(BlurTest, AlphaBlurKeepsTheSumAndIgnoresTinySigmas) {
    std::vector<uint8_t> alpha(kSide * kSide, 0);
    alpha[20 * kSide + 20] = 255;
    auto sharp = alpha;
    kit::blurAlpha(alpha.data(), kSide, kSide, kSide, 0.1);
    EXPECT_EQ(alpha, sharp);
    for (int i = 0; i < 9; ++i) alpha[(19 + i / 3) * kSide + 19 + i % 3] = 255;
    kit::blurAlpha(alpha.data(), kSide, kSide, kSide, 2);
    int sum = 0;
    for (uint8_t v : alpha) sum += v;
    EXPECT_NEAR(sum, 9 * 255, 9 * 255 / 20);
}
