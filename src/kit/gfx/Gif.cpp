/*
 * Decodes GIF bytes into fully composed frames and encodes a list of images as a looping GIF89a,
 * both through giflib with in-memory read and write callbacks. Decoding reads the whole file with
 * DGifSlurp, checks the sizes against a pixel budget, then draws each frame onto one running
 * canvas, copies the canvas into an Image, and applies the frame's disposal before the next frame.
 * Encoding copies every frame's pixels out of its cairo surface and builds one global palette by
 * median cut over the opaque pixels. It then writes each frame as a full-size image mapped to the
 * nearest palette entries, with index 255 as the transparent colour.
 */
#include "kit/gfx/Gif.h"

#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "kit/gfx/internal/ImageData.h"

namespace kit {

namespace {

// Read position over the caller's byte vector, handed to giflib as UserData; the vector has to
// outlive the GifFileType.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

int readGif(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // Copies at most what is left, so a read past the end returns fewer bytes than asked (0 at the
    // end), and giflib sees the short read. A negative len counts as 0.
    size_t n = std::min(static_cast<size_t>(std::max(len, 0)), r->bytes->size() - r->pos);
    std::memcpy(buf, r->bytes->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// Decoded frames in memory are capped, so a hostile file cannot ask for gigabytes.
constexpr uint64_t kMaxTotalPixels = 256ull * 1024 * 1024 / 4;

}  // namespace

Result<GifAnimation> decodeGif(const std::vector<uint8_t>& bytes) {
    // The signature is checked before giflib sees the data, so bytes that are not a GIF get a
    // plain error.
    if (bytes.size() < 6 ||
        (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0))
        return Error{"not a GIF"};
    Reader reader{&bytes};
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, readGif, &err);
    if (!gif) return Error{fmt::format("not a readable GIF: {}", GifErrorString(err) ? GifErrorString(err) : "?")};
    // Closes the handle on every return below, the error paths included.
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e;
            DGifCloseFile(g, &e);
        }
    } closer{gif};

    // Checked before DGifSlurp, so a huge declared screen is refused before any frame is decoded.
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
    // Each side is capped at 32767, and the pixels of all frames together must fit the budget:
    // 1000 x 1000 with 68 frames is 68,000,000 pixels, above 67,108,864, and is refused.
    if (W <= 0 || H <= 0 || W > 32767 || H > 32767) return Error{fmt::format("GIF size {} x {} is not usable", W, H)};
    if (static_cast<uint64_t>(W) * H * usable > kMaxTotalPixels)
        return Error{fmt::format("GIF of {} frames of {} x {} is too large", usable, W, H)};

    GifAnimation out;
    out.widthPx = W;
    out.heightPx = H;
    // canvas carries the composed picture from frame to frame and starts fully transparent;
    // previous holds a copy for DISPOSE_PREVIOUS.
    std::vector<uint32_t> canvas(static_cast<size_t>(W) * H, 0), previous;

    for (int i = 0; i < usable; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        const GifImageDesc& d = frame.ImageDesc;
        GraphicsControlBlock gcb;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = 0;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);  // leaves the defaults when the frame has none
        // A frame's local colour map wins over the global one. With neither, or with no raster
        // data, the frame draws nothing but is still emitted.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;

        // The canvas is saved before drawing, so the restore after this frame brings back the
        // canvas as the earlier frames left it.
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
                    // Transparent pixels keep what the canvas already had, and indices past the
                    // colour map are skipped the same way.
                    if (idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[idx];
                    // The pixel is written fully opaque, so its value is the same premultiplied or
                    // not, which is what fromPremultipliedARGB expects.
                    canvas[static_cast<size_t>(cy) * W + cx] =
                        0xff000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
                }
            }
        }
        // Each frame becomes its own full-size image of the canvas as it stands at this moment.
        auto img = Image::fromPremultipliedARGB(W, H, canvas.data(), W, 1);
        if (!img) return img.error();
        // A negative delay is stored as 0.
        out.frames.push_back({*img, std::max(0, gcb.DelayTime)});

        // Disposal: what the next frame is drawn over.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            // Background disposal clears only the frame's rectangle, clipped to the canvas, and
            // clears it to transparent rather than to the screen's background colour.
            for (int y = std::max(0, d.Top); y < std::min(H, d.Top + d.Height); ++y)
                for (int x = std::max(0, d.Left); x < std::min(W, d.Left + d.Width); ++x)
                    canvas[static_cast<size_t>(y) * W + x] = 0;
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !previous.empty()) {
            // swap restores the saved canvas; previous then holds the drawn one until the next
            // DISPOSE_PREVIOUS overwrites it.
            canvas.swap(previous);
        }
    }
    return out;
}

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Median cut: splits the box with the widest channel at its median until there are `count` boxes;
// each box's mean is a palette entry.
std::vector<Rgb> medianCut(std::vector<Rgb> pixels, size_t count) {
    // Half-open ranges into pixels. A split reorders pixels only within the box, so each box's
    // pixels stay contiguous.
    struct Box {
        size_t begin, end;
    };
    auto channel = [](const Rgb& p, int ch) { return ch == 0 ? p.r : ch == 1 ? p.g : p.b; };
    std::vector<Box> boxes{{0, pixels.size()}};
    auto range = [&](const Box& b, int ch) {
        uint8_t lo = 255, hi = 0;
        for (size_t i = b.begin; i < b.end; ++i) {
            lo = std::min(lo, channel(pixels[i], ch));
            hi = std::max(hi, channel(pixels[i], ch));
        }
        return hi - lo;
    };
    // Each round splits the box whose largest single-channel spread is widest. Boxes under two
    // pixels or with zero spread are never split, so a one-colour image stops at one box, and
    // empty input ends with the single black entry below.
    while (boxes.size() < count) {
        int bestBox = -1, bestCh = 0, bestRange = 0;
        for (size_t k = 0; k < boxes.size(); ++k) {
            if (boxes[k].end - boxes[k].begin < 2) continue;
            for (int ch = 0; ch < 3; ++ch) {
                const int r = range(boxes[k], ch);
                if (r > bestRange) bestRange = r, bestBox = static_cast<int>(k), bestCh = ch;
            }
        }
        if (bestBox < 0) break;
        const Box b = boxes[static_cast<size_t>(bestBox)];
        const size_t mid = b.begin + (b.end - b.begin) / 2;
        // nth_element puts the median of that channel at mid, with no larger value before it, so
        // the box splits in two without a full sort.
        std::nth_element(pixels.begin() + static_cast<long>(b.begin), pixels.begin() + static_cast<long>(mid),
                         pixels.begin() + static_cast<long>(b.end),
                         [&](const Rgb& x, const Rgb& y) { return channel(x, bestCh) < channel(y, bestCh); });
        boxes[static_cast<size_t>(bestBox)] = {b.begin, mid};
        boxes.push_back({mid, b.end});
    }
    std::vector<Rgb> palette;
    for (const Box& b : boxes) {
        if (b.begin == b.end) continue;
        unsigned long r = 0, g = 0, bl = 0;
        for (size_t i = b.begin; i < b.end; ++i) r += pixels[i].r, g += pixels[i].g, bl += pixels[i].b;
        const unsigned long n = b.end - b.begin;
        // Each entry is the integer mean of its box: pixels (10,0,0) and (13,0,0) give (11,0,0).
        palette.push_back({static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n), static_cast<uint8_t>(bl / n)});
    }
    if (palette.empty()) palette.push_back({0, 0, 0});
    return palette;
}

// Undoes premultiplication: alpha 128 with a stored red of 64 gives 64 * 255 / 128 = 127. Results
// are clamped to 255, and fully transparent pixels become black.
Rgb unpremultiplied(uint32_t argb) {
    const unsigned a = argb >> 24;
    if (a == 0) return {0, 0, 0};
    auto ch = [&](int shift) { return static_cast<uint8_t>(std::min(255u, ((argb >> shift) & 0xff) * 255 / a)); };
    return {ch(16), ch(8), ch(0)};
}

// Appends to the output vector given as UserData and reports every byte as written.
int writeBytes(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

}  // namespace

Result<std::vector<uint8_t>> encodeGif(const std::vector<Image::Ptr>& frames, int delayCentiseconds) {
    if (frames.empty() || !frames[0]) return Error{"a GIF needs at least one frame"};
    const int w = frames[0]->pixelWidth(), h = frames[0]->pixelHeight();
    // GIF stores sizes in 16 bits, and the delay check next holds the delay to the same range.
    if (w > 0xffff || h > 0xffff) return Error{fmt::format("{} x {} pixels is too large for a GIF", w, h)};
    if (delayCentiseconds < 0 || delayCentiseconds > 0xffff) return Error{"a GIF frame delay must fit 16 bits"};
    // Every frame's pixels, and a sample of the opaque ones for the palette.
    std::vector<std::vector<uint32_t>> pixels;
    std::vector<Rgb> opaque;
    for (const auto& frame : frames) {
        if (!frame || frame->pixelWidth() != w || frame->pixelHeight() != h)
            return Error{"every frame of a GIF must have the first frame's size"};
        cairo_surface_t* surface = frame->data()->surface();
        if (!surface) return Error{"a frame of the GIF has no pixels"};
        cairo_surface_flush(surface);
        // Pixels are read as native 32-bit words with alpha in the top byte, the layout the shifts
        // below assume; the flush first makes pending drawing visible in the data.
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                std::memcpy(&v, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
                px[static_cast<size_t>(y) * w + x] = v;
                // Only pixels at least half opaque are sampled; the rest are written as the
                // transparent colour.
                if ((v >> 24) >= 128) opaque.push_back(unpremultiplied(v));
            }
        pixels.push_back(std::move(px));
    }
    // Limiting the palette to 255 entries keeps index 255 free for transparency; unused slots of
    // the colour table stay zero.
    const std::vector<Rgb> palette = medianCut(std::move(opaque), 255);
    const int transparent = 255;

    // The nearest palette entry (weighted for the eye), cached per 5-bit colour cell.
    std::vector<int> cache(32 * 32 * 32, -1);
    auto nearest = [&](Rgb p) {
        // The cache key is the top 5 bits of each channel: (200, 100, 50) is cell (25 << 10) | (12
        // << 5) | 6 = 25990. Every colour in a cell gets the entry found for the first colour
        // looked up there.
        const size_t cell = static_cast<size_t>(((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3));
        if (cache[cell] >= 0) return cache[cell];
        int best = 0;
        long bestD = -1;
        for (size_t i = 0; i < palette.size(); ++i) {
            const long dr = p.r - palette[i].r, dg = p.g - palette[i].g, db = p.b - palette[i].b;
            // Squared distance, weighted 3:4:2 for red, green and blue.
            const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (bestD < 0 || d < bestD) bestD = d, best = static_cast<int>(i);
        }
        return cache[cell] = best;
    };

    std::vector<uint8_t> out;
    int status = 0;
    GifFileType* gif = EGifOpen(&out, writeBytes, &status);
    if (!gif)
        return Error{fmt::format("cannot start a GIF: {}", GifErrorString(status) ? GifErrorString(status) : "?")};
    GifColorType colours[256] = {};
    for (size_t i = 0; i < palette.size(); ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colours), GifFreeMapObject);
    EGifSetGifVersion(gif, true);  // GIF89a: delays, transparency and looping
    // Colour resolution 8, and background index 255, the transparent entry. A failed map
    // allocation makes ok false, and then nothing is written.
    bool ok = map && EGifPutScreenDesc(gif, w, h, 8, transparent, map.get()) == GIF_OK;
    if (ok) {  // loop forever: the NETSCAPE2.0 application extension
        const char app[] = "NETSCAPE2.0";
        const unsigned char loop[] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, app) == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (size_t f = 0; ok && f < pixels.size(); ++f) {
        // Every frame is full size at (0, 0) with no local map, is cleared to background after
        // showing, and has the same delay and transparent index.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_BACKGROUND;
        gcb.DelayTime = delayCentiseconds;
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t v = pixels[f][static_cast<size_t>(y) * w + x];
                line[static_cast<size_t>(x)] =
                    static_cast<GifPixelType>((v >> 24) < 128 ? transparent : nearest(unpremultiplied(v)));
            }
            ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
        }
    }
    // The error text is taken before EGifCloseFile, which frees gif; a close failure is reported
    // only when everything before it succeeded.
    std::string error = ok ? "" : (GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "?");
    if (EGifCloseFile(gif, &status) != GIF_OK && ok) {
        ok = false;
        error = GifErrorString(status) ? GifErrorString(status) : "?";
    }
    if (!ok) return Error{fmt::format("cannot write the GIF: {}", error)};
    return out;
}

}  // namespace kit
