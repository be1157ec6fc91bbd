#pragma once
#include <cstdint>

namespace kit {

// Gaussian blurs over raw pixel memory, made of three box blurs per axis whose combined variance
// matches sigma² (standard deviation `sigma` pixels). Cost does not grow with sigma. Pixels beyond
// the edges count as 0, so callers leave a margin of about 3 sigma around the content.

// An 8-bit alpha image, in place.
void blurAlpha(uint8_t* data, int width, int height, int stride, double sigma);

// A premultiplied 32-bit image (Cairo's ARGB32, a Canvas), in place: every channel alike, so a
// coloured shape blurs into a coloured glow.
void blurPremultiplied(uint8_t* data, int width, int height, int stride, double sigma);

}  // namespace kit
