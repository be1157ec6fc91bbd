// Lazily decoded images: PNG decoding through libpng and the shared budget of decoded pixels.
#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/core/Console.h"
#include "kit/gfx/internal/ImageData.h"

namespace kit {

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct PngSource {
    const uint8_t* bytes;
    size_t size;
    size_t pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (src->size - src->pos < length) png_error(png, "the file ends early");
    std::memcpy(out, src->bytes + src->pos, length);
    src->pos += length;
}

struct PngFailure {
    char message[200] = "corrupt data";
};

void pngError(png_structp png, png_const_charp msg) {
    auto* f = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(f->message, sizeof f->message, "%s", msg);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

std::mutex g_mutex;
std::list<const ImageData*> g_lru;  // front: drawn most recently
int64_t g_resident = 0;
int64_t g_budget = DecodedImages::kDefaultBudgetBytes;
int64_t g_decodes = 0;
// The pixels of the last image released on purpose, written over by the next decode of its size.
cairo_surface_t* g_spare = nullptr;

std::optional<std::vector<uint8_t>> readWhole(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<uint8_t> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0) bytes.resize(static_cast<size_t>(size));
        std::fseek(f, 0, SEEK_SET);
    }
    size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) return std::nullopt;
    return bytes;
}

int64_t bytesOf(const ImageData& d) {
    return int64_t(d.widthPx()) * d.heightPx() * 4;
}

}  // namespace

Result<std::pair<int, int>> pngHeaderSize(const uint8_t* bytes, size_t size) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 24 || std::memcmp(bytes, sig, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return Error{"not a PNG image"};
    uint64_t w = be32(bytes + 16), h = be32(bytes + 20);
    if (w == 0 || h == 0) return Error{"PNG of no pixels"};
    if (w > 32767 || h > 32767 || w * h > static_cast<uint64_t>(kMaxImagePixels))
        return Error{fmt::format("PNG of {} x {} px is too large", w, h)};
    return std::pair<int, int>{int(w), int(h)};
}

Result<cairo_surface_t*> decodePngBytes(const uint8_t* bytes, size_t size, cairo_surface_t* reuse) {
    auto header = pngHeaderSize(bytes, size);
    if (!header) return header.error();
    PngFailure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    if (!png) return Error{"corrupt PNG: out of memory"};
    png_infop info = png_create_info_struct(png);
    PngSource src{bytes, size, 0};
    cairo_surface_t* volatile surface = nullptr;
    std::vector<png_bytep> rows;
    // Pixels of a dropped image of the same size are written over instead of allocating anew.
    auto target = [&](int w, int h, std::string* error) -> cairo_surface_t* {
        if (reuse && cairo_image_surface_get_width(reuse) == w && cairo_image_surface_get_height(reuse) == h) {
            cairo_surface_flush(reuse);
            return cairo_surface_reference(reuse);
        }
        return createSurface(w, h, error);
    };
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (surface) cairo_surface_destroy(surface);
        return Error{std::string("corrupt PNG: ") + failure.message};
    }
    if (!info) png_error(png, "out of memory");
    png_set_read_fn(png, &src, pngRead);
    png_read_info(png, info);
    int w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
    int colorType = png_get_color_type(png, info);
    // Grey without transparency (the television static) is read as grey and widened here, which
    // is several times faster than libpng's own widening to RGBA.
    const bool plainGrey = colorType == PNG_COLOR_TYPE_GRAY && !png_get_valid(png, info, PNG_INFO_tRNS) &&
                           png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
    if (plainGrey) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_strip_16(png);
    } else {
        png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, transparency chunks to alpha
        png_set_strip_16(png);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        png_set_bgr(png);                             // BGRA bytes: native ARGB32 on little-endian
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);  // opaque images get alpha 255
        png_set_interlace_handling(png);
    }
    png_read_update_info(png, info);
    std::string error;
    surface = target(w, h, &error);
    if (!surface) png_error(png, error.c_str());
    unsigned char* base = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    if (plainGrey) {
        std::vector<uint8_t> grey(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            png_read_row(png, grey.data(), nullptr);
            auto* out = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * stride);
            for (int x = 0; x < w; ++x) out[x] = 0xff000000u | (uint32_t(grey[x]) * 0x010101u);
        }
    } else {
        rows.resize(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = base + static_cast<size_t>(y) * stride;
        png_read_image(png, rows.data());
    }
    png_read_end(png, nullptr);
    bool alpha = !plainGrey && ((png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                                png_get_valid(png, info, PNG_INFO_tRNS) || colorType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                                colorType == PNG_COLOR_TYPE_RGB_ALPHA);
    png_destroy_read_struct(&png, &info, nullptr);
    if (alpha) {
        // Cairo wants premultiplied colour.
        for (int y = 0; y < h; ++y) {
            uint8_t* p = base + static_cast<size_t>(y) * stride;
            for (int x = 0; x < w; ++x, p += 4) {
                unsigned a = p[3];
                if (a == 255) continue;
                p[0] = static_cast<uint8_t>((p[0] * a + 127) / 255);
                p[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
                p[2] = static_cast<uint8_t>((p[2] * a + 127) / 255);
            }
        }
    }
    cairo_surface_t* done = surface;
    cairo_surface_mark_dirty(done);
    return done;
}

ImageData::ImageData(cairo_surface_t* surface, double scale)
    : m_surface(surface),
      m_scale(scale),
      m_widthPx(cairo_image_surface_get_width(surface)),
      m_heightPx(cairo_image_surface_get_height(surface)) {}

ImageData::ImageData(std::filesystem::path file, std::string name, int widthPx, int heightPx, double scale)
    : m_scale(scale), m_widthPx(widthPx), m_heightPx(heightPx), m_file(std::move(file)), m_name(std::move(name)) {}

ImageData::~ImageData() {
    if (isLazy()) DecodedImages::forget(*this);
    if (m_surface) cairo_surface_destroy(m_surface);
}

cairo_surface_t* ImageData::surface() const {
    if (!isLazy()) return m_surface;
    return DecodedImages::acquire(*this);
}

bool ImageData::isResident() const {
    std::lock_guard lock(g_mutex);
    return m_surface != nullptr;
}

bool ImageData::failed() const {
    std::lock_guard lock(g_mutex);
    return m_failed;
}

void DecodedImages::setBudget(int64_t bytes) {
    std::lock_guard lock(g_mutex);
    g_budget = std::max<int64_t>(0, bytes);
}

int64_t DecodedImages::budget() {
    std::lock_guard lock(g_mutex);
    return g_budget;
}

int64_t DecodedImages::residentBytes() {
    std::lock_guard lock(g_mutex);
    return g_resident;
}

int DecodedImages::residentCount() {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_lru.size());
}

int64_t DecodedImages::decodeCount() {
    std::lock_guard lock(g_mutex);
    return g_decodes;
}

cairo_surface_t* DecodedImages::acquire(const ImageData& d) {
    std::lock_guard lock(g_mutex);
    if (d.m_surface) {
        g_lru.splice(g_lru.begin(), g_lru, d.m_lru);
        return d.m_surface;
    }
    if (d.m_failed) return nullptr;
    // Make room first: the least recently drawn go; the one being drawn always stays.
    int64_t need = bytesOf(d);
    cairo_surface_t* reuse = std::exchange(g_spare, nullptr);
    if (reuse && (cairo_image_surface_get_width(reuse) != d.m_widthPx ||
                  cairo_image_surface_get_height(reuse) != d.m_heightPx)) {
        cairo_surface_destroy(reuse);
        reuse = nullptr;
    }
    while (!g_lru.empty() && g_resident + need > g_budget) {
        const ImageData* old = g_lru.back();
        g_lru.pop_back();
        old->m_listed = false;
        g_resident -= bytesOf(*old);
        if (!reuse && old->m_widthPx == d.m_widthPx && old->m_heightPx == d.m_heightPx)
            reuse = old->m_surface;
        else
            cairo_surface_destroy(old->m_surface);
        old->m_surface = nullptr;
    }
    Result<cairo_surface_t*> s = Error{"cannot read the file"};
    if (auto bytes = readWhole(d.m_file)) s = decodePngBytes(bytes->data(), bytes->size(), reuse);
    if (reuse) cairo_surface_destroy(reuse);  // the decoded surface holds its own reference
    if (s && (cairo_image_surface_get_width(*s) != d.m_widthPx || cairo_image_surface_get_height(*s) != d.m_heightPx)) {
        cairo_surface_destroy(*s);
        s = Error{"the file changed size"};
    }
    if (!s) {
        d.m_failed = true;
        log(fmt::format("Image \"{}\": {}", d.m_name, s.error().description));
        return nullptr;
    }
    ++g_decodes;
    d.m_surface = *s;
    g_lru.push_front(&d);
    d.m_lru = g_lru.begin();
    d.m_listed = true;
    g_resident += need;
    return d.m_surface;
}

void DecodedImages::release(const ImageData& d) {
    std::lock_guard lock(g_mutex);
    if (!d.m_listed) return;
    g_lru.erase(d.m_lru);
    d.m_listed = false;
    g_resident -= bytesOf(d);
    if (g_spare) cairo_surface_destroy(g_spare);
    g_spare = d.m_surface;
    d.m_surface = nullptr;
}

void DecodedImages::forget(const ImageData& d) {
    std::lock_guard lock(g_mutex);
    if (!d.m_listed) return;
    g_lru.erase(d.m_lru);
    d.m_listed = false;
    g_resident -= bytesOf(d);
}

}  // namespace kit
