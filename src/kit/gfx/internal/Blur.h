#pragma once
#include <cstdint>

namespace kit {

// Blurs an 8-bit alpha image in place with three box blurs per axis, which together approximate a
// Gaussian of standard deviation `sigma` pixels. Cost does not grow with sigma. Pixels beyond the
// edges count as 0, so callers leave a margin of about 3 sigma around the content.
void blurAlpha(uint8_t* data, int width, int height, int stride, double sigma);

}  // namespace kit
