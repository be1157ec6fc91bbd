#include "kit/gfx/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace kit {

namespace {

// Radii of three successive box blurs whose combined variance matches sigma² (the usual
// "boxes for Gauss" construction).
void boxRadii(double sigma, int radii[3]) {
    const int n = 3;
    double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(wIdeal));
    if (wl % 2 == 0) --wl;
    int wu = wl + 2;
    double mIdeal = (12 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    int m = static_cast<int>(std::lround(mIdeal));
    for (int i = 0; i < n; ++i) radii[i] = std::max(0, ((i < m ? wl : wu) - 1) / 2);
}

// Samples are blurred this many at a time, side by side (the compiler turns the fixed-length inner
// loops into vector instructions); rows are padded to a multiple of it.
constexpr size_t kLanes = 16;

size_t padded(size_t n) {
    return (n + kLanes - 1) / kLanes * kLanes;
}

// A box of radius r: each output sample is the rounded mean of the 2r + 1 samples around it,
// zeros beyond the ends. For boxes up to 181 samples wide, (sum + width / 2) / width is exactly
// ((sum + width / 2) * ceil(2^23 / width)) >> 23 for every sum of 8-bit samples, in 32 bits.
struct Box {
    int r = 0;
    uint32_t width = 1, half = 0, multiplier = 0;
    explicit Box(int radius) : r(radius), width(2 * uint32_t(radius) + 1), half(width / 2) {
        multiplier = uint32_t(((uint64_t(1) << 23) + width - 1) / width);
    }
    bool multiplies() const { return width <= 181; }
};

// kLanes running sums: sums += row, sums -= row, and the rounded means of the sums.
void addRow(uint32_t* __restrict sums, const uint8_t* __restrict row) {
    for (size_t k = 0; k < kLanes; ++k) sums[k] += row[k];
}
void subtractRow(uint32_t* __restrict sums, const uint8_t* __restrict row) {
    for (size_t k = 0; k < kLanes; ++k) sums[k] -= row[k];
}
void means(const uint32_t* __restrict sums, uint8_t* __restrict out, uint32_t half, uint32_t multiplier) {
    for (size_t k = 0; k < kLanes; ++k) out[k] = uint8_t(((sums[k] + half) * multiplier) >> 23);
}

// One box pass down the columns of `rows` rows of `bytes` bytes (a multiple of kLanes): every byte
// of a row is a column of its own, and whole rows advance at once.
void boxColumns(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, size_t bytes, int rows,
                const Box& box, std::vector<uint32_t>& sums) {
    const int r = box.r;
    if (r <= 0) {
        for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, bytes);
        return;
    }
    sums.assign(bytes, 0);
    uint32_t* s = sums.data();
    for (int j = 0; j <= std::min(r, rows - 1); ++j)
        for (size_t x = 0; x < bytes; x += kLanes) addRow(s + x, src + j * srcStride + x);
    for (int y = 0; y < rows; ++y) {
        uint8_t* out = dst + y * dstStride;
        if (box.multiplies()) {
            for (size_t x = 0; x < bytes; x += kLanes) means(s + x, out + x, box.half, box.multiplier);
        } else {
            for (size_t x = 0; x < bytes; ++x) out[x] = uint8_t((s[x] + box.half) / box.width);
        }
        if (int add = y + r + 1; add < rows)
            for (size_t x = 0; x < bytes; x += kLanes) addRow(s + x, src + add * srcStride + x);
        if (int drop = y - r; drop >= 0)
            for (size_t x = 0; x < bytes; x += kLanes) subtractRow(s + x, src + drop * srcStride + x);
    }
}

// Transposes a picture of w x h pixels of T, in blocks that stay in the cache.
template <typename T>
void transpose(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int w, int h) {
    constexpr int kBlock = 16;
    for (int y0 = 0; y0 < h; y0 += kBlock)
        for (int x0 = 0; x0 < w; x0 += kBlock) {
            int y1 = std::min(h, y0 + kBlock), x1 = std::min(w, x0 + kBlock);
            for (int y = y0; y < y1; ++y) {
                const auto* in = reinterpret_cast<const T*>(src + y * srcStride);
                for (int x = x0; x < x1; ++x) std::memcpy(dst + x * dstStride + y * sizeof(T), in + x, sizeof(T));
            }
        }
}

// Blurs each of the `channels` bytes of every pixel as its own plane: three box passes along
// every row, then three down every column, rounded to 8 bits after each pass. The rows are
// blurred as the columns of the transposed picture.
void blurPlanes(uint8_t* data, int width, int height, int stride, int channels, double sigma) {
    if (!(sigma > 0.2) || width <= 0 || height <= 0) return;
    int radii[3];
    boxRadii(sigma, radii);
    const Box boxes[3] = {Box(radii[0]), Box(radii[1]), Box(radii[2])};
    auto flip = channels == 4 ? transpose<uint32_t> : transpose<uint8_t>;
    const size_t pixel = static_cast<size_t>(channels);

    // The transposed picture: `width` rows of `height` pixels; then the picture again, packed.
    size_t tStride = padded(static_cast<size_t>(height) * pixel);
    size_t pStride = padded(static_cast<size_t>(width) * pixel);
    size_t most = std::max(tStride * static_cast<size_t>(width), pStride * static_cast<size_t>(height));
    auto buffers = std::make_unique_for_overwrite<uint8_t[]>(2 * most);
    uint8_t *a = buffers.get(), *b = a + most;
    std::vector<uint32_t> sums;
    // The padding after each row's pixels is blurred as columns of its own: zeros.
    auto clearPadding = [](uint8_t* p, size_t rowStride, size_t used, int rows) {
        if (used < rowStride)
            for (int y = 0; y < rows; ++y) std::memset(p + y * rowStride + used, 0, rowStride - used);
    };

    flip(data, static_cast<size_t>(stride), a, tStride, width, height);
    clearPadding(a, tStride, static_cast<size_t>(height) * pixel, width);
    boxColumns(a, tStride, b, tStride, tStride, width, boxes[0], sums);
    boxColumns(b, tStride, a, tStride, tStride, width, boxes[1], sums);
    boxColumns(a, tStride, b, tStride, tStride, width, boxes[2], sums);
    flip(b, tStride, a, pStride, height, width);
    clearPadding(a, pStride, static_cast<size_t>(width) * pixel, height);
    boxColumns(a, pStride, b, pStride, pStride, height, boxes[0], sums);
    boxColumns(b, pStride, a, pStride, pStride, height, boxes[1], sums);
    boxColumns(a, pStride, b, pStride, pStride, height, boxes[2], sums);
    for (int y = 0; y < height; ++y)
        std::memcpy(data + static_cast<size_t>(y) * stride, b + y * pStride, static_cast<size_t>(width) * pixel);
}

}  // namespace

void blurAlpha(uint8_t* data, int width, int height, int stride, double sigma) {
    blurPlanes(data, width, height, stride, 1, sigma);
}

void blurPremultiplied(uint8_t* data, int width, int height, int stride, double sigma) {
    blurPlanes(data, width, height, stride, 4, sigma);
}

}  // namespace kit
