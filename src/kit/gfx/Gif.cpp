#include "kit/gfx/Gif.h"

#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "kit/gfx/internal/ImageData.h"

namespace kit {

namespace {

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

int readGif(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<Reader*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(std::max(len, 0)), r->bytes->size() - r->pos);
    std::memcpy(buf, r->bytes->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// Decoded frames in memory are capped, so a hostile file cannot ask for gigabytes.
constexpr uint64_t kMaxTotalPixels = 256ull * 1024 * 1024 / 4;

}  // namespace

Result<GifAnimation> decodeGif(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 6 ||
        (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0))
        return Error{"not a GIF"};
    Reader reader{&bytes};
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, readGif, &err);
    if (!gif) return Error{fmt::format("not a readable GIF: {}", GifErrorString(err) ? GifErrorString(err) : "?")};
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e;
            DGifCloseFile(g, &e);
        }
    } closer{gif};

    if (static_cast<uint64_t>(gif->SWidth) * gif->SHeight > kMaxTotalPixels)
        return Error{fmt::format("GIF of {} x {} is too large", gif->SWidth, gif->SHeight)};
    int usable = 0;
    if (DGifSlurp(gif) == GIF_OK) {
        usable = gif->ImageCount;
    } else {
        // The last frame started is the broken one; the ones before it were read whole.
        usable = std::max(0, gif->ImageCount - 1);
        if (usable == 0) {
            const char* why = GifErrorString(gif->Error);
            return Error{fmt::format("corrupt GIF: {}", why ? why : "read error")};
        }
    }
    if (usable == 0) return Error{"GIF has no frames"};

    int W = gif->SWidth, H = gif->SHeight;
    if (W <= 0 || H <= 0) {
        // Some writers leave the screen size at 0: use the frames' extent.
        for (int i = 0; i < usable; ++i) {
            const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
            W = std::max(W, d.Left + d.Width);
            H = std::max(H, d.Top + d.Height);
        }
    }
    if (W <= 0 || H <= 0 || W > 32767 || H > 32767) return Error{fmt::format("GIF size {} x {} is not usable", W, H)};
    if (static_cast<uint64_t>(W) * H * usable > kMaxTotalPixels)
        return Error{fmt::format("GIF of {} frames of {} x {} is too large", usable, W, H)};

    GifAnimation out;
    out.widthPx = W;
    out.heightPx = H;
    std::vector<uint32_t> canvas(static_cast<size_t>(W) * H, 0), previous;

    for (int i = 0; i < usable; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        const GifImageDesc& d = frame.ImageDesc;
        GraphicsControlBlock gcb;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = 0;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);  // leaves the defaults when the frame has none
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;

        if (gcb.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
        if (map && frame.RasterBits) {
            for (int y = 0; y < d.Height; ++y) {
                int cy = d.Top + y;
                if (cy < 0 || cy >= H) continue;
                const GifByteType* src = frame.RasterBits + static_cast<size_t>(y) * d.Width;
                for (int x = 0; x < d.Width; ++x) {
                    int cx = d.Left + x;
                    if (cx < 0 || cx >= W) continue;
                    int idx = src[x];
                    if (idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[idx];
                    canvas[static_cast<size_t>(cy) * W + cx] =
                        0xff000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
                }
            }
        }
        auto img = Image::fromPremultipliedARGB(W, H, canvas.data(), W, 1);
        if (!img) return img.error();
        out.frames.push_back({*img, std::max(0, gcb.DelayTime)});

        // Disposal: what the next frame is drawn over.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, d.Top); y < std::min(H, d.Top + d.Height); ++y)
                for (int x = std::max(0, d.Left); x < std::min(W, d.Left + d.Width); ++x)
                    canvas[static_cast<size_t>(y) * W + x] = 0;
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !previous.empty()) {
            canvas.swap(previous);
        }
    }
    return out;
}

}  // namespace kit
