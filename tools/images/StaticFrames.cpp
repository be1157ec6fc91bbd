#include "StaticFrames.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Canvas.h"

namespace gen {
namespace {

// 4-bit grey (sixteen levels, two pixels a byte): a grain of 2 x 2 pixels is one byte of a row,
// and the second row of a grain repeats the first, which the Up filter turns to zeros.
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
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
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
    const int w = kStaticWidth, h = kStaticHeight;
    Rng rng(0x57A71C);
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h);
    for (int frame = 0; frame < kStaticFrames; ++frame) {
        // A brighter band rolls down the picture every 90 frames, as on a badly tuned set.
        const double bandCentre = std::fmod(frame / 90.0, 1.0) * (h + 60) - 30;
        const double flicker = rng.range(-12, 12);
        for (int y = 0; y < h; y += 2) {
            const double band = 38 * std::exp(-std::pow((y - bandCentre) / 18.0, 2));
            const double rowShift = rng.range(-10, 10) + flicker + band;
            for (int x = 0; x < w; x += 2) {
                // Grains of 2 x 2 pixels, eight grey levels.
                const int level = static_cast<int>(rng.next() % 8);
                const double v = std::clamp(18 + level * 30 + rowShift, 0.0, 255.0);
                const auto g = static_cast<std::uint8_t>(v);
                px[static_cast<size_t>(y) * w + x] = g;
                px[static_cast<size_t>(y) * w + x + 1] = g;
                px[static_cast<size_t>(y + 1) * w + x] = g;
                px[static_cast<size_t>(y + 1) * w + x + 1] = g;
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
