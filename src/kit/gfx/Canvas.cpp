/*
 * Creates the Cairo ARGB32 surfaces behind each Canvas and reads single pixels back out of an
 * ImageData. createSurface checks the size before asking Cairo for memory: both sides must be
 * positive, no side may exceed the per-side cap, and the total must stay under the pixel cap. It
 * reports why it refused through an optional error string. The Canvas factories check the scale,
 * then wrap the new surface in a shared ImageData, and the accessors forward to that object. Raw
 * pixel pointers are flushed before they are handed out, and writes made through mutableData must
 * be followed by markDirty.
 */
#include "kit/gfx/Canvas.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "kit/gfx/Image.h"
#include "kit/gfx/internal/ImageData.h"

namespace kit {

// The caller owns the surface it returns (free it with cairo_surface_destroy). On failure it
// returns null and writes the reason to *error only when error is non-null.
cairo_surface_t* createSurface(int widthPx, int heightPx, std::string* error) {
    if (widthPx <= 0 || heightPx <= 0) {
        if (error) *error = fmt::format("image size {} x {} px is empty", widthPx, heightPx);
        return nullptr;
    }
    if (widthPx > Canvas::kMaxSidePx || heightPx > Canvas::kMaxSidePx) {
        if (error)
            *error = fmt::format("image size {} x {} px is too large (at most {} px per side)", widthPx, heightPx,
                                 Canvas::kMaxSidePx);
        return nullptr;
    }
    // The product is computed in 64 bits because two sides of 32767 each would overflow int.
    if (static_cast<int64_t>(widthPx) * heightPx > kMaxImagePixels) {
        if (error)
            *error = fmt::format("image size {} x {} px is too large (at most {} pixels)", widthPx, heightPx,
                                 kMaxImagePixels);
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, widthPx, heightPx);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = fmt::format("cannot make a {} x {} px image: {}", widthPx, heightPx,
                                 cairo_status_to_string(cairo_surface_status(s)));
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;  // new image surfaces are zeroed (transparent)
}

// Stored channels are premultiplied, so dividing by alpha gives straight values. For example, a
// red byte of 64 with alpha 128 gives 0.5, and min caps any channel stored above its alpha at 1.
Color ImageData::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= widthPx() || y >= heightPx()) return Color::clear();
    cairo_surface_t* s = surface();
    // surface() may decode a lazy image on demand and returns null when that decode fails, so the
    // pixel reads as clear.
    if (!s) return Color::clear();
    // Flushing first makes pending Cairo drawing visible in memory before the bytes are read.
    cairo_surface_flush(s);
    const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    double a = (v >> 24) & 0xff;
    if (a == 0) return Color::clear();
    auto un = [a](uint32_t c) { return std::min(1.0, c / a); };
    return {un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a / 255.0};
}

Result<Canvas> Canvas::create(int widthPx, int heightPx, double scale) {
    // Writing the test as !(scale > 0) also rejects NaN, which fails every comparison.
    if (!(scale > 0) || !std::isfinite(scale)) return Error{fmt::format("invalid canvas scale {}", scale)};
    std::string error;
    cairo_surface_t* s = createSurface(widthPx, heightPx, &error);
    if (!s) return Error{"Canvas: " + error};
    return Canvas(std::make_shared<ImageData>(s, scale));
}

Result<Canvas> Canvas::withPointSize(Size points, double scale) {
    if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(points.width) || !std::isfinite(points.height))
        return Error{"Canvas: invalid size or scale"};
    // Subtracting 1e-9 keeps a product that floating-point rounding lifts just past a whole number
    // from gaining an extra pixel. For example, 100 points at scale 1.5 stay at 150 px. Zero or
    // negative sizes pass through here and are rejected in createSurface.
    double w = std::ceil(points.width * scale - 1e-9), h = std::ceil(points.height * scale - 1e-9);
    // The limit is checked on the doubles, before the cast to int, so huge sizes cannot overflow
    // it.
    if (w > kMaxSidePx || h > kMaxSidePx)
        return Error{
            fmt::format("Canvas: image size {} x {} px is too large (at most {} px per side)", w, h, kMaxSidePx)};
    return create(static_cast<int>(w), static_cast<int>(h), scale);
}

Canvas Canvas::fromImage(const Image& image) {
    const auto& src = image.data();
    cairo_surface_t* s = createSurface(src->widthPx(), src->heightPx(), nullptr);
    cairo_t* cr = cairo_create(s);
    // The SOURCE operator copies the source pixels, alpha included, instead of blending them over
    // the empty surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, src->surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Canvas(std::make_shared<ImageData>(s, src->scale()));
}

Canvas::Canvas(std::shared_ptr<ImageData> data) : m_data(std::move(data)) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

int Canvas::widthPx() const {
    return m_data->widthPx();
}
int Canvas::heightPx() const {
    return m_data->heightPx();
}
double Canvas::scale() const {
    return m_data->scale();
}

void Canvas::clear(const Color& color) {
    cairo_t* cr = cairo_create(m_data->surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_paint(cr);
    cairo_destroy(cr);
}

Color Canvas::pixel(int xPx, int yPx) const {
    return m_data->pixel(xPx, yPx);
}

const uint8_t* Canvas::data() const {
    cairo_surface_flush(m_data->surface());
    return cairo_image_surface_get_data(m_data->surface());
}

uint8_t* Canvas::mutableData() {
    cairo_surface_flush(m_data->surface());
    return cairo_image_surface_get_data(m_data->surface());
}

int Canvas::stride() const {
    return cairo_image_surface_get_stride(m_data->surface());
}
// This tells Cairo that memory written outside Cairo has changed, so later drawing and reads see
// the change.
void Canvas::markDirty() {
    cairo_surface_mark_dirty(m_data->surface());
}

namespace {
// This is the write callback for cairo_surface_write_to_png_stream. The closure is the output
// vector, and each chunk is appended in the order Cairo emits it.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

Result<std::vector<uint8_t>> Canvas::encodePng() const {
    std::vector<uint8_t> out;
    cairo_status_t st = cairo_surface_write_to_png_stream(m_data->surface(), appendBytes, &out);
    if (st != CAIRO_STATUS_SUCCESS) return Error{std::string("PNG encoding failed: ") + cairo_status_to_string(st)};
    return out;
}

Status Canvas::writePng(const std::filesystem::path& path) const {
    cairo_status_t st = cairo_surface_write_to_png(m_data->surface(), path.c_str());
    if (st != CAIRO_STATUS_SUCCESS)
        return Error{fmt::format("cannot write PNG {}: {}", path.string(), cairo_status_to_string(st))};
    return {};
}

}  // namespace kit
