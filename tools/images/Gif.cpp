#include "Gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace gen {
namespace {

struct Pixel {
    std::uint8_t r, g, b;
};

// Median cut: split the box with the widest channel at its median until `count` boxes.
std::vector<Pixel> medianCut(std::vector<Pixel> pixels, size_t count) {
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes{{0, pixels.size()}};
    auto range = [&](const Box& b, int ch) {
        std::uint8_t lo = 255, hi = 0;
        for (size_t i = b.begin; i < b.end; ++i) {
            const std::uint8_t v = ch == 0 ? pixels[i].r : ch == 1 ? pixels[i].g : pixels[i].b;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return hi - lo;
    };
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
        Box b = boxes[static_cast<size_t>(bestBox)];
        auto key = [bestCh](const Pixel& p) { return bestCh == 0 ? p.r : bestCh == 1 ? p.g : p.b; };
        const size_t mid = b.begin + (b.end - b.begin) / 2;
        std::nth_element(pixels.begin() + static_cast<long>(b.begin), pixels.begin() + static_cast<long>(mid),
                         pixels.begin() + static_cast<long>(b.end),
                         [&](const Pixel& x, const Pixel& y) { return key(x) < key(y); });
        boxes[static_cast<size_t>(bestBox)] = {b.begin, mid};
        boxes.push_back({mid, b.end});
    }
    std::vector<Pixel> palette;
    for (const Box& b : boxes) {
        if (b.begin == b.end) continue;
        unsigned long r = 0, g = 0, bl = 0;
        for (size_t i = b.begin; i < b.end; ++i) r += pixels[i].r, g += pixels[i].g, bl += pixels[i].b;
        const unsigned long n = b.end - b.begin;
        palette.push_back(
            {static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n), static_cast<std::uint8_t>(bl / n)});
    }
    if (palette.empty()) palette.push_back({0, 0, 0});
    return palette;
}

Pixel unpremultiplied(std::uint32_t argb) {
    const unsigned a = argb >> 24;
    if (a == 0) return {0, 0, 0};
    auto ch = [&](int shift) { return static_cast<std::uint8_t>(std::min(255u, ((argb >> shift) & 0xff) * 255 / a)); };
    return {ch(16), ch(8), ch(0)};
}

}  // namespace

bool writeGif(const std::filesystem::path& file, const GifSpec& spec, std::string& error) {
    const int w = spec.width, h = spec.height;
    std::vector<std::vector<std::uint32_t>> frames;
    std::vector<Pixel> samples;
    for (int f = 0; f < spec.frames; ++f) {
        Canvas canvas(w, h);
        spec.draw(canvas, f);
        cairo_surface_flush(canvas.surface());
        const auto* data = cairo_image_surface_get_data(canvas.surface());
        const int stride = cairo_image_surface_get_stride(canvas.surface());
        std::vector<std::uint32_t> px(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                px[static_cast<size_t>(y) * w + x] = v;
                if ((v >> 24) >= 128) samples.push_back(unpremultiplied(v));
            }
        frames.push_back(std::move(px));
    }
    const std::vector<Pixel> palette = medianCut(samples, 255);
    const int transparent = 255;

    // Nearest palette entry, cached per 5-bit colour cell.
    std::vector<int> cache(32 * 32 * 32, -1);
    auto nearest = [&](Pixel p) {
        const int cell = ((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3);
        if (cache[static_cast<size_t>(cell)] >= 0) return cache[static_cast<size_t>(cell)];
        int best = 0;
        long bestD = -1;
        for (size_t i = 0; i < palette.size(); ++i) {
            const long dr = p.r - palette[i].r, dg = p.g - palette[i].g, db = p.b - palette[i].b;
            const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (bestD < 0 || d < bestD) bestD = d, best = static_cast<int>(i);
        }
        return cache[static_cast<size_t>(cell)] = best;
    };

    int status = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &status);
    if (!gif) {
        error = std::string("cannot open: ") + GifErrorString(status);
        return false;
    }
    GifColorType colours[256] = {};
    for (size_t i = 0; i < palette.size(); ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifSetGifVersion(gif, true);  // GIF89a: needed for delays, transparency and looping
    bool ok = map && EGifPutScreenDesc(gif, w, h, 8, transparent, map) == GIF_OK;
    // Loop forever (NETSCAPE2.0 application extension).
    if (ok) {
        const char app[] = "NETSCAPE2.0";
        const unsigned char loop[] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, app) == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (size_t f = 0; ok && f < frames.size(); ++f) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_BACKGROUND;
        gcb.DelayTime = spec.delayCentiseconds;
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = frames[f][static_cast<size_t>(y) * w + x];
                line[static_cast<size_t>(x)] =
                    static_cast<GifPixelType>((v >> 24) < 128 ? transparent : nearest(unpremultiplied(v)));
            }
            ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
        }
    }
    if (!ok) error = GifErrorString(gif->Error);
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &status) != GIF_OK && ok) {
        error = GifErrorString(status);
        ok = false;
    }
    // giflib creates the file readable by its owner only.
    std::error_code ec;
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 ec);
    return ok;
}

}  // namespace gen
