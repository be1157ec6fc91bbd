#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "kit/core/Geometry.h"
#include "kit/core/Result.h"
#include "kit/gfx/Color.h"

namespace kit {

class ImageData;

// An offscreen picture: premultiplied ARGB32 pixels (native-endian uint32 0xAARRGGBB, which an
// SDL_PIXELFORMAT_ARGB8888 texture takes as is) of widthPx x heightPx, at a device scale:
// points x scale = pixels. Draw into it with a GraphicsContext. Movable, not copyable.
class Canvas {
public:
    // The largest side in pixels (Cairo's image limit).
    static constexpr int kMaxSidePx = 32767;

    static Result<Canvas> create(int widthPx, int heightPx, double scale = 1);
    // A canvas covering `points` at `scale` (sides rounded up to whole pixels).
    static Result<Canvas> withPointSize(Size points, double scale);
    // A canvas holding a copy of an image's pixels (to draw on top of it).
    static Canvas fromImage(const class Image& image);

    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    ~Canvas();

    int widthPx() const;
    int heightPx() const;
    double scale() const;
    double widthPoints() const { return widthPx() / scale(); }
    double heightPoints() const { return heightPx() / scale(); }
    Size sizePoints() const { return {widthPoints(), heightPoints()}; }

    // Sets every pixel to `color` (replacing, not blending).
    void clear(const Color& color = Color::clear());
    // One pixel in straight alpha (8-bit precision); clear outside the canvas.
    Color pixel(int xPx, int yPx) const;

    // Raw pixels, rows `stride()` bytes apart. After writing through mutableData() call markDirty().
    const uint8_t* data() const;
    uint8_t* mutableData();
    int stride() const;
    void markDirty();

    Status writePng(const std::filesystem::path& path) const;
    Result<std::vector<uint8_t>> encodePng() const;

    // Internal to the gfx library.
    const std::shared_ptr<ImageData>& imageData() const { return m_data; }

private:
    explicit Canvas(std::shared_ptr<ImageData> data);
    std::shared_ptr<ImageData> m_data;
};

}  // namespace kit
