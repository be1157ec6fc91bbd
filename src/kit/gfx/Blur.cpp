#include "kit/gfx/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// A box of radius r: each output sample is the rounded mean of the 2r + 1 samples around it
// (zeros outside), looked up by the window's sum rather than divided.
struct Box {
    int r = 0;
    std::vector<uint8_t> mean;  // indexed by window sum
    explicit Box(int radius) : r(radius) {
        int width = 2 * r + 1;
        mean.resize(static_cast<size_t>(255 * width + 1));
        for (size_t s = 0; s < mean.size(); ++s) mean[s] = static_cast<uint8_t>((int(s) + width / 2) / width);
    }
};

// One box pass along a line of `count` samples, read `srcStep` apart and written `dstStep` apart.
void boxLine(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int count, const Box& box) {
    const int r = box.r;
    if (r <= 0) {
        for (int i = 0; i < count; ++i) dst[i * dstStep] = src[i * srcStep];
        return;
    }
    const uint8_t* mean = box.mean.data();
    int sum = 0;
    for (int j = 0; j <= std::min(r, count - 1); ++j) sum += src[j * srcStep];
    for (int i = 0; i < count; ++i) {
        dst[i * dstStep] = mean[sum];
        int add = i + r + 1, drop = i - r;
        if (add < count) sum += src[add * srcStep];
        if (drop >= 0) sum -= src[drop * srcStep];
    }
}

// One box pass down the columns of `rows` rows of `bytes` bytes: every byte of a row is a column
// of its own, so whole rows advance at once (memory in order, one running sum per column).
void boxColumns(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int bytes, int rows,
                const Box& box, std::vector<int>& sums) {
    const int r = box.r;
    const size_t n = static_cast<size_t>(bytes);
    if (r <= 0) {
        for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, n);
        return;
    }
    const uint8_t* mean = box.mean.data();
    sums.assign(n, 0);
    int* s = sums.data();
    for (int j = 0; j <= std::min(r, rows - 1); ++j) {
        const uint8_t* row = src + j * srcStride;
        for (size_t x = 0; x < n; ++x) s[x] += row[x];
    }
    for (int y = 0; y < rows; ++y) {
        uint8_t* out = dst + y * dstStride;
        for (size_t x = 0; x < n; ++x) out[x] = mean[s[x]];
        if (int add = y + r + 1; add < rows) {
            const uint8_t* row = src + add * srcStride;
            for (size_t x = 0; x < n; ++x) s[x] += row[x];
        }
        if (int drop = y - r; drop >= 0) {
            const uint8_t* row = src + drop * srcStride;
            for (size_t x = 0; x < n; ++x) s[x] -= row[x];
        }
    }
}

// Blurs each of the `channels` bytes of every pixel as its own plane: three box passes along
// every row, then three down every column, rounded to 8 bits after each pass.
void blurPlanes(uint8_t* data, int width, int height, int stride, int channels, double sigma) {
    if (!(sigma > 0.2) || width <= 0 || height <= 0) return;
    int radii[3];
    boxRadii(sigma, radii);
    const Box boxes[3] = {Box(radii[0]), Box(radii[1]), Box(radii[2])};

    // Rows: the row's channel -> a -> b -> the row's channel.
    std::vector<uint8_t> a(static_cast<size_t>(width)), b(a.size());
    for (int y = 0; y < height; ++y) {
        uint8_t* row = data + static_cast<size_t>(y) * stride;
        for (int c = 0; c < channels; ++c) {
            boxLine(row + c, channels, a.data(), 1, width, boxes[0]);
            boxLine(a.data(), 1, b.data(), 1, width, boxes[1]);
            boxLine(b.data(), 1, row + c, channels, width, boxes[2]);
        }
    }
    // Columns: the picture -> one -> two -> the picture.
    const int bytes = width * channels;
    const size_t packed = static_cast<size_t>(bytes);
    std::vector<uint8_t> one(packed * static_cast<size_t>(height)), two(one.size());
    std::vector<int> sums;
    boxColumns(data, static_cast<size_t>(stride), one.data(), packed, bytes, height, boxes[0], sums);
    boxColumns(one.data(), packed, two.data(), packed, bytes, height, boxes[1], sums);
    boxColumns(two.data(), packed, data, static_cast<size_t>(stride), bytes, height, boxes[2], sums);
}

}  // namespace

void blurAlpha(uint8_t* data, int width, int height, int stride, double sigma) {
    blurPlanes(data, width, height, stride, 1, sigma);
}

void blurPremultiplied(uint8_t* data, int width, int height, int stride, double sigma) {
    blurPlanes(data, width, height, stride, 4, sigma);
}

}  // namespace kit
