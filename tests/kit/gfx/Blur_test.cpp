#include "kit/gfx/Blur.h"

#include <cmath>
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

namespace {

// The blur written plainly: per sample, three rounded box means along each row, then three down
// each column, every channel on its own, zeros beyond the edges.
void plainBlur(std::vector<uint8_t>& px, int w, int h, int stride, int channels, double sigma) {
    const int n = 3;
    double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(wIdeal));
    if (wl % 2 == 0) --wl;
    double mIdeal = (12 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    long m = std::lround(mIdeal);
    auto box = [](std::vector<int>& v, int r) {
        std::vector<int> out(v.size());
        for (int i = 0; i < int(v.size()); ++i) {
            int sum = 0;
            for (int j = i - r; j <= i + r; ++j)
                if (j >= 0 && j < int(v.size())) sum += v[j];
            out[i] = (sum + (2 * r + 1) / 2) / (2 * r + 1);
        }
        v = out;
    };
    auto passes = [&](std::vector<int>& v) {
        for (int i = 0; i < n; ++i) box(v, std::max(0, ((i < m ? wl : wl + 2) - 1) / 2));
    };
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < h; ++y) {
            std::vector<int> v(w);
            for (int x = 0; x < w; ++x) v[x] = px[y * stride + x * channels + c];
            passes(v);
            for (int x = 0; x < w; ++x) px[y * stride + x * channels + c] = uint8_t(v[x]);
        }
        for (int x = 0; x < w; ++x) {
            std::vector<int> v(h);
            for (int y = 0; y < h; ++y) v[y] = px[y * stride + x * channels + c];
            passes(v);
            for (int y = 0; y < h; ++y) px[y * stride + x * channels + c] = uint8_t(v[y]);
        }
    }
}

}  // namespace

// The blur runs on every shadow: its fast passes must give exactly the plain result, for masks and
// colour pictures, odd sizes, padded rows, pictures narrower than the box, and large sigmas (boxes
// wider than the quick division covers).
TEST(BlurTest, FastPassesMatchThePlainBlurExactly) {
    struct Case {
        int w, h, channels, padding;
        double sigma;
    } cases[] = {{37, 23, 1, 3, 2.5}, {64, 64, 1, 0, 10}, {5, 40, 1, 11, 6},  {29, 17, 4, 8, 3.3},
                 {3, 3, 4, 0, 4},     {80, 9, 1, 0, 0.9}, {300, 7, 1, 5, 110}};
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const auto& k : cases) {
        int stride = k.w * k.channels + k.padding;
        std::vector<uint8_t> px(static_cast<size_t>(stride) * k.h);
        // Blocks of solid values and noise, as a stroke's mask has both.
        for (auto& v : px) v = (next() >> 24) < 96 ? 255 : uint8_t(next() >> 24) / 3;
        auto plain = px;
        plainBlur(plain, k.w, k.h, stride, k.channels, k.sigma);
        if (k.channels == 1)
            kit::blurAlpha(px.data(), k.w, k.h, stride, k.sigma);
        else
            kit::blurPremultiplied(px.data(), k.w, k.h, stride, k.sigma);
        EXPECT_EQ(px, plain) << k.w << "x" << k.h << " channels " << k.channels << " sigma " << k.sigma;
    }
}
