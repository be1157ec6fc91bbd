// Lazily decoded images: PNG decoding through libpng and the shared budget of decoded pixels.
#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == bytes.size();
    }
    ::close(fd);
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
    if (size < 24 || std::memcmp(bytes, sig, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return Error{"not a PNG image"};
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

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    int p = int(a) + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Undoes one row's filter in place (`prev` is the unfiltered row above, zeros for the first).
bool unfilterRow(int type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
    switch (type) {
        case 0:
            return true;
        case 1:
            for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
            return true;
        case 3:
            for (size_t i = 0; i < n; ++i)
                row[i] = uint8_t(row[i] + ((i >= bpp ? row[i - bpp] : 0) + unsigned(prev[i])) / 2);
            return true;
        case 4:
            for (size_t i = 0; i < n; ++i)
                row[i] = uint8_t(row[i] + (i >= bpp ? paeth(row[i - bpp], prev[i], prev[i - bpp]) : prev[i]));
            return true;
        default:
            return false;
    }
}

// Opaque grey PNGs (1, 2, 4 or 8 bits, not interlaced, no transparency chunk: the television
// static) decoded without libpng: the image data is inflated in one pass (libpng inflates row by
// row, which keeps zlib off its fast path for narrow rows), unfiltered in place and widened through
// a table. Nothing when the file is of another kind (libpng decodes it); an error when it is grey
// of this kind but corrupt.
std::optional<Result<cairo_surface_t*>> decodePlainGrey(const uint8_t* bytes, size_t size, int w, int h,
                                                        cairo_surface_t* reuse) {
    const uint8_t* ihdr = bytes + 16;  // width, height, depth, colour type, compression, filter, interlace
    const int depth = ihdr[8];
    if (ihdr[9] != 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8) || ihdr[10] != 0 || ihdr[11] != 0 ||
        ihdr[12] != 0)
        return std::nullopt;
    // The chunks: IDATs make the data; a transparency chunk or an unknown critical chunk leaves
    // the file to libpng.
    std::vector<std::pair<const uint8_t*, size_t>> idat;
    size_t pos = 8;
    bool ended = false;
    while (!ended) {
        if (size - pos < 12) return Result<cairo_surface_t*>(Error{"corrupt PNG: the file ends early"});
        size_t len = be32(bytes + pos);
        if (len > size - pos - 12) return Result<cairo_surface_t*>(Error{"corrupt PNG: the file ends early"});
        const uint8_t* type = bytes + pos + 4;
        // The image data is checked by zlib's own checksum as it is inflated.
        const bool data = std::memcmp(type, "IDAT", 4) == 0;
        if (!data && crc32(0, type, static_cast<uInt>(len + 4)) != be32(type + 4 + len))
            return Result<cairo_surface_t*>(Error{"corrupt PNG: a chunk's checksum is wrong"});
        if (data)
            idat.emplace_back(type + 4, len);
        else if (std::memcmp(type, "IEND", 4) == 0)
            ended = true;
        else if (std::memcmp(type, "tRNS", 4) == 0 || ((type[0] & 0x20) == 0 && std::memcmp(type, "IHDR", 4) != 0))
            return std::nullopt;
        pos += 12 + len;
    }
    const size_t rowBytes = (static_cast<size_t>(w) * depth + 7) / 8;
    const size_t want = (rowBytes + 1) * static_cast<size_t>(h);
    thread_local std::vector<uint8_t> raw;
    raw.resize(want + 1);  // one more: data past the image is an error, not silently cut
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Result<cairo_surface_t*>(Error{"corrupt PNG: out of memory"});
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    int rc = Z_OK;
    for (const auto& [data, len] : idat) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(len);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        if (rc == Z_STREAM_END) break;
    }
    const size_t got = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || got != want)
        return Result<cairo_surface_t*>(Error{"corrupt PNG: the image data is damaged or of the wrong size"});

    std::string error;
    cairo_surface_t* surface = targetSurface(reuse, w, h, &error);
    if (!surface) return Result<cairo_surface_t*>(Error{"PNG: " + error});
    unsigned char* base = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const GreyTable& table = greyTable(depth);
    const int perByte = 8 / depth;
    thread_local std::vector<uint8_t> zeros;
    zeros.assign(rowBytes, 0);
    const uint8_t* prev = zeros.data();
    for (int y = 0; y < h; ++y) {
        uint8_t* line = raw.data() + static_cast<size_t>(y) * (rowBytes + 1);
        uint8_t* in = line + 1;
        if (!unfilterRow(line[0], in, prev, rowBytes, 1)) {
            cairo_surface_destroy(surface);
            return Result<cairo_surface_t*>(Error{"corrupt PNG: unknown filter type"});
        }
        prev = in;
        auto* out = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * stride);
        int x = 0;
        size_t i = 0;
        for (; x + perByte <= w; x += perByte, ++i) std::memcpy(out + x, table.pixels[in[i]], perByte * 4);
        for (int k = 0; x < w; ++x, ++k) out[x] = table.pixels[in[i]][k];
    }
    cairo_surface_mark_dirty(surface);
    return Result<cairo_surface_t*>(surface);
}

}  // namespace

Result<cairo_surface_t*> decodePngBytes(const uint8_t* bytes, size_t size, cairo_surface_t* reuse) {
    auto header = pngHeaderSize(bytes, size);
    if (!header) return header.error();
    if (auto grey = decodePlainGrey(bytes, size, header->first, header->second, reuse)) return std::move(*grey);
    PngFailure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    if (!png) return Error{"corrupt PNG: out of memory"};
    png_infop info = png_create_info_struct(png);
    PngSource src{bytes, size, 0};
    cairo_surface_t* volatile surface = nullptr;
    std::vector<png_bytep> rows;
    // Pixels of a dropped image of the same size are written over instead of allocating anew.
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
    // Grey without transparency (the television static) is read as packed grey and widened here
    // through a table, which is several times faster than libpng's own widening to RGBA.
    const int depth = png_get_bit_depth(png, info);
    const bool plainGrey = colorType == PNG_COLOR_TYPE_GRAY && !png_get_valid(png, info, PNG_INFO_tRNS) &&
                           png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
    if (plainGrey) {
        if (depth == 16) png_set_strip_16(png);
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
    surface = targetSurface(reuse, w, h, &error);
    if (!surface) png_error(png, error.c_str());
    unsigned char* base = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    if (plainGrey) {
        const int bits = depth == 16 ? 8 : depth;
        const GreyTable& table = greyTable(bits);
        const int perByte = 8 / bits;
        const size_t packed = (static_cast<size_t>(w) * bits + 7) / 8;
        std::vector<uint8_t> row(packed);
        const uint8_t* in = row.data();
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * stride);
            png_read_row(png, row.data(), nullptr);
            int x = 0;
            size_t i = 0;
            for (; x + perByte <= w; x += perByte, ++i) std::memcpy(out + x, table.pixels[in[i]], perByte * 4);
            if (x < w) {
                uint32_t last[8];
                std::memcpy(last, table.pixels[in[i]], perByte * 4);
                for (int k = 0; x < w; ++x, ++k) out[x] = last[k];
            }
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
    thread_local std::vector<uint8_t> bytes;
    if (readWhole(d.m_file, bytes)) s = decodePngBytes(bytes.data(), bytes.size(), reuse);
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
