// Lazily decoded images: PNG decoding through libpng and the shared budget of decoded pixels.
#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "kit/core/Console.h"
#include "kit/core/Files.h"
#include "kit/gfx/Image.h"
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
// Front: drawn most recently. Never destroyed: images held by other objects that live to the end
// of the process leave it from their destructors, in whatever order those run at exit.
std::list<const ImageData*>& g_lru = *new std::list<const ImageData*>;
int64_t g_resident = 0;
int64_t g_reserved = 0;  // for pixels being decoded ahead (DecodedImages::reserve)
int64_t g_budget = DecodedImages::kDefaultBudgetBytes;
int64_t g_decodes = 0;
// The pixels of the last image released on purpose, written over by the next decode of its size.
cairo_surface_t* g_spare = nullptr;

// The whole file into `bytes` (a buffer kept by the caller: no allocation once it is large enough).
bool readWhole(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    auto opened = openRegularFile(path, Image::kMaxFileBytes);
    if (!opened || !opened->has_value()) return false;
    const int fd = (*opened)->fd();
    bool ok = (*opened)->size() > 0;
    if (ok) {
        bytes.resize(static_cast<size_t>((*opened)->size()));
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == bytes.size();
    }
    return ok;
}

int64_t bytesOf(const ImageData& d) {
    return int64_t(d.widthPx()) * d.heightPx() * 4;
}

// Opaque ARGB32 pixels for each byte of packed grey samples of `bits` (1, 2, 4 or 8) bits each,
// the leftmost sample in the high bits.
struct GreyTable {
    uint32_t pixels[256][8];
};

const GreyTable& greyTable(int bits) {
    static const auto make = [](int b) {
        GreyTable t{};
        const int perByte = 8 / b;
        const unsigned maxValue = (1u << b) - 1;
        for (unsigned v = 0; v < 256; ++v)
            for (int k = 0; k < perByte; ++k) {
                unsigned sample = (v >> (8 - b * (k + 1))) & maxValue;
                uint32_t grey = sample * 255 / maxValue;
                t.pixels[v][k] = 0xff000000u | grey * 0x010101u;
            }
        return t;
    };
    static const GreyTable one = make(1), two = make(2), four = make(4), eight = make(8);
    switch (bits) {
        case 1:
            return one;
        case 2:
            return two;
        case 4:
            return four;
        default:
            return eight;
    }
}

}  // namespace

Result<std::pair<int, int>> pngHeaderSize(const uint8_t* bytes, size_t size) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature, then the header chunk whole: length 13, type, 13 bytes of fields.
    if (size < kPngHeaderBytes || std::memcmp(bytes, sig, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return Error{"not a PNG image"};
    if (be32(bytes + 8) != 13) return Error{"corrupt PNG: the header chunk is of the wrong length"};
    uint64_t w = be32(bytes + 16), h = be32(bytes + 20);
    if (w == 0 || h == 0) return Error{"PNG of no pixels"};
    if (w > 32767 || h > 32767 || w * h > static_cast<uint64_t>(kMaxImagePixels))
        return Error{fmt::format("PNG of {} x {} px is too large", w, h)};
    return std::pair<int, int>{int(w), int(h)};
}

namespace {

// The surface to decode into: `reuse` (another reference to it) when it has the size, else a new one.
cairo_surface_t* targetSurface(cairo_surface_t* reuse, int w, int h, std::string* error) {
    if (reuse && cairo_image_surface_get_width(reuse) == w && cairo_image_surface_get_height(reuse) == h) {
        cairo_surface_flush(reuse);
        return cairo_surface_reference(reuse);
    }
    return createSurface(w, h, error);
}

// Deflate turns one byte into at most 1032 (a 258-byte match in two bits): a file cannot hold
// image data that inflates to more than this many bytes.
uint64_t mostInflatedFrom(size_t fileBytes) {
    return static_cast<uint64_t>(fileBytes) * 1032 + 1032;
}

// One decode through libpng. Each step that may fail inside libpng (which leaves by longjmp to the
// setjmp of the step under way) is a function of its own holding nothing with a destructor: the
// pixels and anything else that must be freed belong to the caller.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource src{};
    PngFailure failure;
    int width = 0, height = 0, depth = 0, colorType = 0;
    bool plainGrey = false;  // opaque grey, not interlaced: widened through a table here
    bool alpha = false;
    int passes = 1;
};

// Reads the header and sets the transformations; false (message in `failure`) when libpng refuses
// the file or its size is beyond `maxSidePx` or beyond what the file's data can fill.
bool pngReadHeader(PngDecode& d, int maxSidePx) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_user_limits(d.png, static_cast<png_uint_32>(maxSidePx), static_cast<png_uint_32>(maxSidePx));
    png_set_read_fn(d.png, &d.src, pngRead);
    png_read_info(d.png, d.info);
    d.width = static_cast<int>(png_get_image_width(d.png, d.info));
    d.height = static_cast<int>(png_get_image_height(d.png, d.info));
    d.depth = png_get_bit_depth(d.png, d.info);
    d.colorType = png_get_color_type(d.png, d.info);
    const uint64_t rowBytes = (static_cast<uint64_t>(d.width) * png_get_channels(d.png, d.info) * d.depth + 7) / 8;
    if (rowBytes * static_cast<uint64_t>(d.height) > mostInflatedFrom(d.src.size)) {
        // (No string with a destructor here: png_error leaves by longjmp.)
        char message[120];
        std::snprintf(message, sizeof message, "%d x %d px cannot be held in a file of %zu bytes", d.width, d.height,
                      d.src.size);
        png_error(d.png, message);
    }
    const bool trns = png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    d.plainGrey =
        d.colorType == PNG_COLOR_TYPE_GRAY && !trns && png_get_interlace_type(d.png, d.info) == PNG_INTERLACE_NONE;
    if (d.plainGrey) {
        if (d.depth == 16) png_set_strip_16(d.png);
    } else {
        png_set_expand(d.png);  // palette to RGB, low-bit grey to 8 bits, transparency chunks to alpha
        png_set_strip_16(d.png);
        if (d.colorType == PNG_COLOR_TYPE_GRAY || d.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d.png);
        png_set_bgr(d.png);                             // BGRA bytes: native ARGB32 on little-endian
        png_set_filler(d.png, 0xff, PNG_FILLER_AFTER);  // opaque images get alpha 255
        d.passes = png_set_interlace_handling(d.png);
        d.alpha = trns || (d.colorType & PNG_COLOR_MASK_ALPHA) != 0;
    }
    png_read_update_info(d.png, d.info);
    return true;
}

// Grey samples of `Bits` packed at the start of `line` widened in place to w opaque ARGB32 pixels.
// From the right end leftwards: the four bytes of pixel x are written only after every sample left
// of it has been read, and they lie at or beyond the byte that holds sample x. The samples a byte
// holds are fixed here, so each byte's pixels are one copy of known size (a few plain stores).
template <int Bits>
void widenGreyInPlace(uint8_t* line, int w) {
    const GreyTable& table = greyTable(Bits);
    constexpr int perByte = 8 / Bits;
    auto* out = reinterpret_cast<uint32_t*>(line);
    int whole = w / perByte;  // bytes whose samples are all pixels
    if (int rest = w % perByte) {
        const uint8_t v = line[whole];
        for (int k = rest - 1; k >= 0; --k) out[whole * perByte + k] = table.pixels[v][k];
    }
    for (int i = whole - 1; i >= 0; --i) {
        const uint8_t v = line[i];
        std::memcpy(out + i * perByte, table.pixels[v], perByte * 4);
    }
}

using WidenGrey = void (*)(uint8_t* line, int w);

WidenGrey widenGreyFor(int bits) {
    switch (bits) {
        case 1:
            return widenGreyInPlace<1>;
        case 2:
            return widenGreyInPlace<2>;
        case 4:
            return widenGreyInPlace<4>;
        default:
            return widenGreyInPlace<8>;
    }
}

// Reads the rows straight into the surface's rows; false (message in `failure`) when the data is
// damaged or ends early.
bool pngReadRows(PngDecode& d, unsigned char* base, int stride) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    const WidenGrey widen = d.plainGrey ? widenGreyFor(d.depth == 16 ? 8 : d.depth) : nullptr;
    for (int pass = 0; pass < d.passes; ++pass)
        for (int y = 0; y < d.height; ++y) {
            uint8_t* line = base + static_cast<size_t>(y) * stride;
            png_read_row(d.png, line, nullptr);
            if (widen) widen(line, d.width);
        }
    png_read_end(d.png, nullptr);
    return true;
}

// Cairo wants premultiplied colour.
void premultiply(unsigned char* base, int stride, int w, int h) {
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

}  // namespace

Result<cairo_surface_t*> decodePngBytes(const uint8_t* bytes, size_t size, cairo_surface_t* reuse, int maxSidePx) {
    auto header = pngHeaderSize(bytes, size);
    if (!header) return header.error();
    maxSidePx = std::clamp(maxSidePx, 1, 32767);
    if (header->first > maxSidePx || header->second > maxSidePx)
        return Error{fmt::format("PNG of {} x {} px is too large (at most {} px per side here)", header->first,
                                 header->second, maxSidePx)};
    PngDecode d;
    d.src = PngSource{bytes, size, 0};
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.failure, pngError, pngWarning);
    if (!d.png) return Error{"corrupt PNG: out of memory"};
    d.info = png_create_info_struct(d.png);
    const auto fail = [&d](cairo_surface_t* surface) -> Result<cairo_surface_t*> {
        png_destroy_read_struct(&d.png, &d.info, nullptr);
        if (surface) cairo_surface_destroy(surface);
        return Error{std::string("corrupt PNG: ") + d.failure.message};
    };
    if (!d.info) {
        std::snprintf(d.failure.message, sizeof d.failure.message, "out of memory");
        return fail(nullptr);
    }
    if (!pngReadHeader(d, maxSidePx)) return fail(nullptr);
    std::string error;
    // Pixels of a dropped image of the same size are written over instead of allocating anew.
    cairo_surface_t* surface = targetSurface(reuse, d.width, d.height, &error);
    if (!surface) {
        png_destroy_read_struct(&d.png, &d.info, nullptr);
        return Error{"PNG: " + error};
    }
    unsigned char* base = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (!pngReadRows(d, base, stride)) return fail(surface);
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    if (d.alpha) premultiply(base, stride, d.width, d.height);
    cairo_surface_mark_dirty(surface);
    return surface;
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
    return g_resident + g_reserved;
}

int DecodedImages::residentCount() {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_lru.size());
}

int64_t DecodedImages::decodeCount() {
    std::lock_guard lock(g_mutex);
    return g_decodes;
}

// Under g_mutex: drops the least recently drawn pixels until `need` more bytes fit (or nothing
// listed is left), and gives back pixels of w x h (the spare, or one of those dropped) to be
// written over, or null.
cairo_surface_t* DecodedImages::makeRoom(int64_t need, int w, int h) {
    // Only pixels nothing else refers to (a pattern kept by a drawing) are written over: the
    // decode may run on another thread.
    const auto reusable = [w, h](cairo_surface_t* s) {
        return cairo_image_surface_get_width(s) == w && cairo_image_surface_get_height(s) == h &&
               cairo_surface_get_reference_count(s) == 1;
    };
    cairo_surface_t* reuse = std::exchange(g_spare, nullptr);
    if (reuse && !reusable(reuse)) {
        cairo_surface_destroy(reuse);
        reuse = nullptr;
    }
    while (!g_lru.empty() && g_resident + g_reserved + need > g_budget) {
        const ImageData* old = g_lru.back();
        g_lru.pop_back();
        old->m_listed = false;
        g_resident -= bytesOf(*old);
        if (!reuse && reusable(old->m_surface))
            reuse = old->m_surface;
        else
            cairo_surface_destroy(old->m_surface);
        old->m_surface = nullptr;
    }
    return reuse;
}

// Under g_mutex: `surface` becomes the image's pixels, the most recently drawn.
void DecodedImages::adopt(const ImageData& d, cairo_surface_t* surface) {
    d.m_surface = surface;
    g_lru.push_front(&d);
    d.m_lru = g_lru.begin();
    d.m_listed = true;
    g_resident += bytesOf(d);
}

namespace {

// Under g_mutex: pixels nobody takes are kept as the spare for the next decode of their size.
void giveBack(cairo_surface_t* surface) {
    if (g_spare) cairo_surface_destroy(g_spare);
    g_spare = surface;
}

}  // namespace

Result<cairo_surface_t*> DecodedImages::decodeFile(const ImageData& d, cairo_surface_t* reuse) {
    Result<cairo_surface_t*> s = Error{"cannot read the file"};
    // The file's bytes: kept for the next decode on this thread, unless the file was a large one.
    constexpr size_t kKeptReadBytes = size_t(1) << 20;
    thread_local std::vector<uint8_t> bytes;
    if (readWhole(d.m_file, bytes)) s = decodePngBytes(bytes.data(), bytes.size(), reuse);
    if (bytes.capacity() > kKeptReadBytes) std::vector<uint8_t>().swap(bytes);
    if (reuse) cairo_surface_destroy(reuse);  // the decoded surface holds its own reference
    if (s && (cairo_image_surface_get_width(*s) != d.m_widthPx || cairo_image_surface_get_height(*s) != d.m_heightPx)) {
        cairo_surface_destroy(*s);
        s = Error{"the file changed size"};
    }
    return s;
}

cairo_surface_t* DecodedImages::acquire(const ImageData& d) {
    std::lock_guard lock(g_mutex);
    if (d.m_surface) {
        g_lru.splice(g_lru.begin(), g_lru, d.m_lru);
        return d.m_surface;
    }
    if (d.m_failed) return nullptr;
    // Make room first: the least recently drawn go; the one being drawn always stays. (An image
    // being decoded ahead is decoded here all the same: the drawing does not wait for it.)
    Result<cairo_surface_t*> s = decodeFile(d, makeRoom(bytesOf(d), d.m_widthPx, d.m_heightPx));
    if (!s) {
        d.m_failed = true;
        log(fmt::format("Image \"{}\": {}", d.m_name, s.error().description));
        return nullptr;
    }
    ++g_decodes;
    adopt(d, *s);
    return d.m_surface;
}

bool DecodedImages::reserve(const ImageData& d, cairo_surface_t** reuse) {
    *reuse = nullptr;
    std::lock_guard lock(g_mutex);
    if (d.m_surface || d.m_failed || d.m_pending) return false;
    const int64_t need = bytesOf(d);
    if (need > g_budget) return false;
    cairo_surface_t* spare = makeRoom(need, d.m_widthPx, d.m_heightPx);
    if (g_resident + g_reserved + need > g_budget) {
        // The rest is reserved by other decodes under way.
        if (spare) giveBack(spare);
        return false;
    }
    // The pixels to decode into come from this thread: made on a worker, they would be held by
    // that thread's own allocator arena after they are given back, never returned to the system.
    if (!spare) {
        std::string error;
        spare = createSurface(d.m_widthPx, d.m_heightPx, &error);
        if (!spare) return false;
    }
    d.m_pending = true;
    g_reserved += need;
    *reuse = spare;
    return true;
}

void DecodedImages::complete(const ImageData& d, Result<cairo_surface_t*>* pixels, bool keep) {
    std::lock_guard lock(g_mutex);
    if (!d.m_pending) return;
    d.m_pending = false;
    g_reserved -= bytesOf(d);
    if (!pixels) return;
    if (!*pixels) {
        if (keep && !d.m_surface && !d.m_failed) {
            d.m_failed = true;
            log(fmt::format("Image \"{}\": {}", d.m_name, pixels->error().description));
        }
        return;
    }
    ++g_decodes;
    cairo_surface_t* surface = std::exchange(**pixels, nullptr);
    if (keep && !d.m_surface && !d.m_failed)
        adopt(d, surface);
    else
        giveBack(surface);  // drawn meanwhile (decoded on the spot), or not wanted any more
}

int64_t DecodedImages::reservedBytes() {
    std::lock_guard lock(g_mutex);
    return g_reserved;
}

void DecodedImages::release(const ImageData& d) {
    std::lock_guard lock(g_mutex);
    if (!d.m_listed) return;
    g_lru.erase(d.m_lru);
    d.m_listed = false;
    g_resident -= bytesOf(d);
    giveBack(std::exchange(d.m_surface, nullptr));
}

void DecodedImages::forget(const ImageData& d) {
    std::lock_guard lock(g_mutex);
    if (!d.m_listed) return;
    g_lru.erase(d.m_lru);
    d.m_listed = false;
    g_resident -= bytesOf(d);
}

}  // namespace kit
