#pragma once
#include <cstdint>
#include <vector>

#include "kit/core/Result.h"
#include "kit/gfx/Image.h"

namespace kit {

// One frame of a decoded GIF: the whole picture as it shows at that moment (frames composed over
// the earlier ones with their offsets, transparency and disposal methods), and its delay.
struct GifFrame {
    Image::Ptr image;
    // The frame's delay from its Graphics Control Extension, in hundredths of a second
    // (0 when the frame has none).
    int delayCentiseconds = 0;
};

struct GifAnimation {
    int widthPx = 0;
    int heightPx = 0;
    std::vector<GifFrame> frames;
};

// Decodes a whole GIF at once (giflib's DGifSlurp). Every frame is a full-size image at scale 1.
// Bytes that are no GIF, a GIF without frames and a GIF that breaks off before its second frame
// give an error. When the data breaks off later, the frame being read then is dropped and the
// frames before it are kept.
Result<GifAnimation> decodeGif(const std::vector<uint8_t>& bytes);

// Encodes `frames` as an animated GIF89a that loops forever, each frame shown for
// `delayCentiseconds`. One palette of up to 255 colours serves every frame (median cut over the
// opaque pixels of all of them); pixels below half opacity become the transparent colour, and each
// frame replaces the one before (disposal to background). Every frame must have the first one's
// pixel size.
Result<std::vector<uint8_t>> encodeGif(const std::vector<Image::Ptr>& frames, int delayCentiseconds);

}  // namespace kit
