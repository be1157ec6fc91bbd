#include "kit/gfx/Blur.h"

#include <algorithm>
#include <cmath>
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

// One box blur of radius r over `count` samples `step` apart, from src into dst.
void boxLine(const uint8_t* src, uint8_t* dst, int count, int step, int r) {
    if (r <= 0) {
        for (int i = 0; i < count; ++i) dst[i * step] = src[i * step];
        return;
    }
    const int width = 2 * r + 1;
    int sum = 0;
    // Window [i - r, i + r], zeros outside.
    for (int j = 0; j <= std::min(r, count - 1); ++j) sum += src[j * step];
    for (int i = 0; i < count; ++i) {
        dst[i * step] = static_cast<uint8_t>((sum + width / 2) / width);
        int add = i + r + 1, drop = i - r;
        if (add < count) sum += src[add * step];
        if (drop >= 0) sum -= src[drop * step];
    }
}

// Blurs each of the `channels` bytes of every pixel as its own plane.
void blurPlanes(uint8_t* data, int width, int height, int stride, int channels, double sigma) {
    if (!(sigma > 0.2) || width <= 0 || height <= 0) return;
    int radii[3];
    boxRadii(sigma, radii);
    std::vector<uint8_t> line(static_cast<size_t>(std::max(width, height)));
    std::vector<uint8_t> tmp(line.size());
    // The three passes go line -> tmp -> line -> tmp; the result is in tmp.
    auto passes = [&](int count) {
        boxLine(line.data(), tmp.data(), count, 1, radii[0]);
        boxLine(tmp.data(), line.data(), count, 1, radii[1]);
        boxLine(line.data(), tmp.data(), count, 1, radii[2]);
    };
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = data + static_cast<size_t>(y) * stride + c;
            for (int x = 0; x < width; ++x) line[x] = row[static_cast<size_t>(x) * channels];
            passes(width);
            for (int x = 0; x < width; ++x) row[static_cast<size_t>(x) * channels] = tmp[x];
        }
        for (int x = 0; x < width; ++x) {
            uint8_t* column = data + static_cast<size_t>(x) * channels + c;
            for (int y = 0; y < height; ++y) line[y] = column[static_cast<size_t>(y) * stride];
            passes(height);
            for (int y = 0; y < height; ++y) column[static_cast<size_t>(y) * stride] = tmp[y];
        }
    }
}

}  // namespace

void blurAlpha(uint8_t* data, int width, int height, int stride, double sigma) {
    blurPlanes(data, width, height, stride, 1, sigma);
}

void blurPremultiplied(uint8_t* data, int width, int height, int stride, double sigma) {
    blurPlanes(data, width, height, stride, 4, sigma);
}

}  // namespace kit
