/*
 * Renders each frame of a GifSpec on its own fresh, transparent Canvas and converts the
 * premultiplied ARGB pixels into kit images. All frames are encoded together with one delay, and
 * then the bytes are written out. The first failure stops the run and leaves a description in
 * `error`. The file is only opened once encoding has succeeded.
 */
#include "Gif.h"

#include <fstream>

#include "kit/gfx/Gif.h"
#include "kit/gfx/Image.h"

namespace gen {

bool writeGif(const std::filesystem::path& file, const GifSpec& spec, std::string& error) {
    std::vector<kit::Image::Ptr> frames;
    for (int f = 0; f < spec.frames; ++f) {
        Canvas canvas(spec.width, spec.height);
        spec.draw(canvas, f);
        cairo_surface_flush(canvas.surface());
        static_assert(sizeof(std::uint32_t) == 4);
        auto image = kit::Image::fromPremultipliedARGB(
            spec.width, spec.height,
            reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(canvas.surface())),
            cairo_image_surface_get_stride(canvas.surface()) / 4);
        if (!image) {
            error = image.error().description;
            return false;
        }
        frames.push_back(*image);
    }
    auto bytes = kit::encodeGif(frames, spec.delayCentiseconds);
    if (!bytes) {
        error = bytes.error().description;
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    out.close();
    // Checking after close catches a failed open, write or flush alike.
    if (!out) {
        error = "cannot write the file";
        return false;
    }
    return true;
}

}  // namespace gen
