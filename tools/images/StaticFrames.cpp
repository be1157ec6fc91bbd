#include "StaticFrames.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Canvas.h"

namespace gen {
namespace {

// 4-bit grey (sixteen levels, two pixels a byte), each row as it is and stored without
// compression: the grains are random, so no filter makes the rows smaller, and deflate would save
// a tenth of the bytes at the cost of most of a frame's decoding (inflating its literals).
bool writeGrayPng(const std::filesystem::path& file, const std::vector<std::uint8_t>& px, int w, int h) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 0);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 4, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> packed(static_cast<size_t>(w + 1) / 2);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = px.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x += 2) {
            const int a = row[x] / 17, b = x + 1 < w ? row[x + 1] / 17 : 0;
            packed[static_cast<size_t>(x / 2)] = static_cast<std::uint8_t>((a << 4) | b);
        }
        png_write_row(png, packed.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

bool writeStaticFrames(const std::filesystem::path& dir, std::string& error) {
    // One pixel a grain: the box stretches the picture over its screen with nearest filtering.
    const int w = kStaticWidth, h = kStaticHeight;
    Rng rng(0x57A71C);
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h);
    for (int frame = 0; frame < kStaticFrames; ++frame) {
        // A brighter band rolls down the picture every 90 frames, as on a badly tuned set. Its
        // place and width are in half grains, the grains' size on a screen of 320 x 240.
        const double bandCentre = std::fmod(frame / 90.0, 1.0) * (2 * h + 60) - 30;
        const double flicker = rng.range(-12, 12);
        for (int y = 0; y < h; ++y) {
            const double band = 38 * std::exp(-std::pow((2 * y - bandCentre) / 18.0, 2));
            const double rowShift = rng.range(-10, 10) + flicker + band;
            for (int x = 0; x < w; ++x) {
                // Eight grey levels.
                const int level = static_cast<int>(rng.next() % 8);
                const double v = std::clamp(18 + level * 30 + rowShift, 0.0, 255.0);
                px[static_cast<size_t>(y) * w + x] = static_cast<std::uint8_t>(v);
            }
        }
        char name[16];
        std::snprintf(name, sizeof name, "%05d.png", frame + 1);
        if (!writeGrayPng(dir / name, px, w, h)) {
            error = "cannot write " + (dir / name).string();
            return false;
        }
    }
    return true;
}

}  // namespace gen
