#pragma once
#include "kit/gfx/Image.h"
#include "kit/media/Tensor.h"

namespace kit {

// A model input made from a picture: the whole image stretched (not cropped, not letterboxed, its
// aspect not kept) to width x height with bilinear filtering, as planes of red, green and blue
// with values 0-255: a [1, 3, height, width] tensor.
Tensor planarRGBTensor(const Image& image, int width, int height);

}  // namespace kit
