/*
 * Turns PNG and JPEG bytes, files, named resources, raw pixel buffers, canvases and frame lists
 * into Images, each wrapping a shared ImageData that holds a Cairo ARGB32 surface and a scale.
 * decode checks the signature and size limits, then passes PNG to decodePngBytes and JPEG to a
 * libjpeg path split into setjmp-guarded steps. named searches scale variants and extensions and
 * keeps results in a process-wide cache guarded by a mutex. For PNG resources it reads only the
 * header, so pixels are decoded when first needed, and the DecodedImages functions report and
 * bound that memory. updatedFrame rewrites a frame's surface in place when nothing else shares it.
 */
#include "kit/gfx/Image.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <jerror.h>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/internal/ImageData.h"

namespace kit {

namespace {

// mgr must stay the first member: libjpeg hands back only cinfo->err, and jpegErrorExit casts that
// pointer to the whole JpegError to reach jump and message.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's default error_exit, which would end the process. It formats the
// error into message for corrupt() and jumps back to the setjmp of the step under way, which then
// returns false.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings pass, except the data ending early: libjpeg would fill the rest with grey.
void jpegWarning(j_common_ptr cinfo, int level) {
    // A negative level is a warning. Premature end of data is made fatal, and every other warning
    // or trace message is dropped.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(cinfo);
}

// One decode through libjpeg. Each step that may fail inside libjpeg (which leaves by longjmp to
// the setjmp of the step under way) is a function of its own holding nothing with a destructor.
struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Set only once jpeg_create_decompress has run, so fail() never destroys a decompressor that
    // was never created.
    bool created = false;
};

bool jpegReadHeader(JpegDecode& d, const std::vector<uint8_t>& bytes) {
    // setjmp returns nonzero when jpegErrorExit jumps back here. created is set right after
    // creation, so a failure inside jpeg_read_header still gets cleaned up. jpeg_mem_src reads
    // straight from bytes, so the vector must outlive the whole decode.
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

bool jpegStart(JpegDecode& d, bool cmyk) {
    if (setjmp(d.err.jump)) return false;
    // The output colour space must be chosen before jpeg_start_decompress fixes it. CMYK and YCCK
    // sources are read as CMYK and converted by hand in jpegReadRows.
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;  // BGRA bytes = native ARGB32 on little-endian
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// The rows into the surface's rows; CMYK through `cmykRow` (a row of 4 bytes a pixel).
bool jpegReadRows(JpegDecode& d, unsigned char* base, int stride, unsigned char* cmykRow) {
    // Non-CMYK rows are decoded straight into the surface row at output_scanline × stride. CMYK
    // rows go through the scratch row first and are then converted into the same place.
    if (setjmp(d.err.jump)) return false;
    jpeg_decompress_struct& cinfo = d.cinfo;
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* row = base + static_cast<size_t>(cinfo.output_scanline) * stride;
        JSAMPROW rows[1] = {cmykRow ? cmykRow : row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (cmykRow) {
            // Adobe's CMYK JPEGs store inverted values: each channel times K gives RGB.
            for (unsigned x = 0; x < cinfo.output_width; ++x) {
                const unsigned char* p = &cmykRow[x * 4];
                unsigned k = p[3];
                // Example: (200, 100, 0) with K 128 gives r = 25600/255 = 100, g = 50, b = 0.
                // Alpha is forced to 0xff, so the premultiplied value equals the plain one.
                uint32_t r = p[0] * k / 255, g = p[1] * k / 255, b = p[2] * k / 255;
                uint32_t v = 0xff000000u | (r << 16) | (g << 8) | b;
                // memcpy of the native uint32 gives Cairo's native-endian ARGB32 layout.
                std::memcpy(row + 4 * x, &v, 4);
            }
        }
    }
    // Finishing can raise errors too, so it stays inside the guarded step.
    jpeg_finish_decompress(&cinfo);
    return true;
}

// fail releases whatever exists so far, the decompressor and the surface. On success the
// decompressor is destroyed and the surface's reference goes to the caller.
Result<cairo_surface_t*> decodeJpeg(const std::vector<uint8_t>& bytes, int maxSidePx, int64_t maxPixels) {
    JpegDecode d;
    std::memset(&d.cinfo, 0, sizeof d.cinfo);
    d.cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = jpegErrorExit;
    d.err.mgr.emit_message = jpegWarning;
    cairo_surface_t* surface = nullptr;
    const auto fail = [&](Error e) -> Result<cairo_surface_t*> {
        if (d.created) jpeg_destroy_decompress(&d.cinfo);
        if (surface) cairo_surface_destroy(surface);
        return e;
    };
    const auto corrupt = [&] { return fail(Error{std::string("corrupt JPEG: ") + d.err.message}); };
    if (!jpegReadHeader(d, bytes)) return corrupt();
    // Only a view of d.cinfo. Fields read after later steps, such as output_width, show what those
    // steps set.
    const jpeg_decompress_struct& cinfo = d.cinfo;
    // Refused before libjpeg makes its buffers for the whole picture.
    if (static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > static_cast<uint64_t>(maxPixels) ||
        cinfo.image_width > static_cast<unsigned>(maxSidePx) || cinfo.image_height > static_cast<unsigned>(maxSidePx))
        return fail(Error{fmt::format("JPEG of {} x {} px is too large (at most {} px per side and {} pixels here)",
                                      cinfo.image_width, cinfo.image_height, maxSidePx, maxPixels),
                          EFBIG});
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (!jpegStart(d, cmyk)) return corrupt();
    std::string error;
    surface = createSurface(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), &error);
    if (!surface) return fail(Error{"JPEG: " + error});
    // Empty unless the source is CMYK, and then 4 bytes for each output pixel.
    std::vector<unsigned char> cmykRow(cmyk ? cinfo.output_width * 4 : 0);
    if (!jpegReadRows(d, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                      cmyk ? cmykRow.data() : nullptr))
        return corrupt();
    jpeg_destroy_decompress(&d.cinfo);
    // The surface data was written directly, so Cairo must be told its memory changed.
    cairo_surface_mark_dirty(surface);
    return surface;
}

double scaleFromFileName(const std::filesystem::path& p) {
    std::string stem = p.stem().string();
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
    return 1;
}

std::mutex g_cacheMutex;
// Keyed "name@deviceScale". Entries stay until clearCache, and callers share the cached Image.
std::map<std::string, Image::Ptr> g_cache;

// A PNG resource is only measured here (its header); its pixels are decoded when first drawn.
// Other formats are decoded at once.
Result<Image::Ptr> lazyOrLoaded(const std::filesystem::path& path, const std::string& name) {
    // The result is an error, an empty optional when there is no such file, or an open file no
    // larger than kMaxFileBytes.
    auto opened = openRegularFile(path, Image::kMaxFileBytes);
    if (!opened) return Error{"image " + opened.error().description};
    if (!opened->has_value()) return Error{fmt::format("cannot open image {}", path.string())};
    uint8_t head[kPngHeaderBytes] = {};
    // pread at offset 0 reads the header without moving the file position.
    const ssize_t got = ::pread((*opened)->fd(), head, sizeof head, 0);
    static const uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A short read or a non-PNG signature falls back to a full Image::load, which opens the file
    // again by path.
    if (got < 8 || std::memcmp(head, pngSig, 8) != 0) return Image::load(path);
    auto size = pngHeaderSize(head, static_cast<size_t>(got));
    if (!size) return Error{fmt::format("image {}: {}", path.string(), size.error().description)};
    // The ImageData gets only the path, name, header size and file-name scale. Its pixels come
    // later.
    return std::make_shared<Image>(
        std::make_shared<ImageData>(path, name, size->first, size->second, scaleFromFileName(path)));
}

}  // namespace

Image::Image(std::shared_ptr<ImageData> data) : m_data(std::move(data)) {}

// The scale check also turns NaN into 1. maxSidePx is clamped to 1…Canvas::kMaxSidePx, and a
// maxPixels of zero or less means kMaxImagePixels. A PNG's size is checked from its header before
// decoding. An unreadable header is left for decodePngBytes to report. JPEG is recognised by FF D8
// FF, and any other input gets the "not a PNG or JPEG" error.
Result<Image::Ptr> Image::decode(const std::vector<uint8_t>& bytes, double scale, int maxSidePx, int64_t maxPixels) {
    if (!(scale > 0)) scale = 1;
    maxSidePx = std::clamp(maxSidePx, 1, Canvas::kMaxSidePx);
    maxPixels = maxPixels > 0 ? std::min(maxPixels, kMaxImagePixels) : kMaxImagePixels;
    static const uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Result<cairo_surface_t*> s = Error{"not a PNG or JPEG image"};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), pngSig, 8) == 0) {
        auto size = pngHeaderSize(bytes.data(), bytes.size());
        if (size &&
            (int64_t(size->first) * size->second > maxPixels || size->first > maxSidePx || size->second > maxSidePx))
            return Error{fmt::format("PNG of {} x {} px is too large (at most {} px per side and {} pixels here)",
                                     size->first, size->second, maxSidePx, maxPixels),
                         EFBIG};
        s = decodePngBytes(bytes.data(), bytes.size(), nullptr, maxSidePx);
    } else if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
        s = decodeJpeg(bytes, maxSidePx, maxPixels);
    }
    if (!s) return s.error();
    return std::make_shared<Image>(std::make_shared<ImageData>(*s, scale));
}

// The early return bounds maxPixels before it is multiplied. Example: 1,000,000 pixels allow
// 4,000,000 bytes plus 16 MiB, at most kMaxFileBytes.
std::size_t Image::maxFileBytes(int64_t maxPixels) {
    if (maxPixels <= 0 || maxPixels >= int64_t(kMaxFileBytes)) return kMaxFileBytes;
    return std::min(kMaxFileBytes, static_cast<std::size_t>(maxPixels) * 4 + (std::size_t{16} << 20));
}

// Read and decode errors keep their code, such as EFBIG, with the path added to the message. The
// scale comes from an @2x or @3x suffix.
Result<Image::Ptr> Image::load(const std::filesystem::path& path, int maxSidePx, int64_t maxPixels) {
    auto read = readRegularFileBytes(path, maxFileBytes(maxPixels));
    if (!read) return Error{"image " + read.error().description, read.error().code};
    if (!read->has_value()) return Error{fmt::format("cannot open image {}: there is no such file", path.string())};
    const std::vector<uint8_t> bytes = std::move(**read);
    auto r = decode(bytes, scaleFromFileName(path), maxSidePx, maxPixels);
    if (!r) return Error{fmt::format("image {}: {}", path.string(), r.error().description), r.error().code};
    return r;
}

// Returns null for an empty name, a missing file or a failed load. A failure is logged and not
// cached, so the next call tries again. The lock is not held while files are read, so two threads
// may both load a name, and the later store replaces the earlier one.
Image::Ptr Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    double deviceScale = Device::current().scale;
    std::string key = fmt::format("{}@{}", name, deviceScale);
    {
        std::lock_guard lock(g_cacheMutex);
        if (auto it = g_cache.find(key); it != g_cache.end()) return it->second;
    }
    std::vector<std::string> variants;
    bool hasExt = std::filesystem::path(name).has_extension();
    // Example: at device scale 2, "icon" is searched as icon@2x, icon@3x, then icon, each with
    // png, jpg and jpeg, giving nine candidates. A name with an extension is tried only as given.
    if (!hasExt) {
        if (deviceScale >= 3)
            variants = {name + "@3x", name + "@2x", name};
        else if (deviceScale >= 2)
            variants = {name + "@2x", name + "@3x", name};
        else
            variants = {name, name + "@2x", name + "@3x"};
    } else {
        variants = {name};
    }
    std::vector<std::string> files;
    for (const auto& v : variants) {
        if (hasExt) {
            files.push_back(v);
            continue;
        }
        for (const char* ext : {"png", "jpg", "jpeg"}) files.push_back(v + "." + ext);
    }
    std::optional<std::filesystem::path> path;
    // A bare name passes the whole candidate list to Paths::firstResource. A name containing '/'
    // tries Paths::resource on each candidate in order and stops at the first hit.
    if (name.find('/') == std::string::npos) {
        path = Paths::firstResource(files);
    } else {
        for (const auto& f : files)
            if ((path = Paths::resource(f))) break;
    }
    if (!path) return nullptr;
    auto img = lazyOrLoaded(*path, name);
    if (!img) {
        log(fmt::format("Image \"{}\": {}", name, img.error().description));
        return nullptr;
    }
    (*img)->setResourceName(name);
    std::lock_guard lock(g_cacheMutex);
    g_cache[key] = *img;
    return *img;
}

// Drops only the cache's references. Images held elsewhere stay valid.
void Image::clearCache() {
    std::lock_guard lock(g_cacheMutex);
    g_cache.clear();
}

Image::Ptr Image::empty() {
    return std::make_shared<Image>(std::make_shared<ImageData>(createSurface(1, 1, nullptr), 1));
}

// Goes through Canvas::fromImage and returns the image data of the resulting canvas, not that of
// the given canvas.
Image::Ptr Image::fromCanvas(const Canvas& canvas) {
    Canvas copy = Canvas::fromImage(Image(canvas.imageData()));
    return std::make_shared<Image>(copy.imageData());
}

namespace {
// Copies premultiplied ARGB32 rows into `s` (an image surface of at least that size).
void copyArgbRowsInto(cairo_surface_t* s, int widthPx, int heightPx, const uint32_t* pixels, int stridePx) {
    // Flushing before writing into the surface memory and marking it dirty afterwards keep Cairo's
    // view consistent. The source stride is in pixels and the destination stride in bytes.
    cairo_surface_flush(s);
    unsigned char* base = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < heightPx; ++y)
        std::memcpy(base + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y) * stridePx,
                    static_cast<size_t>(widthPx) * 4);
    cairo_surface_mark_dirty(s);
}
}  // namespace

// The surface is created first, so size errors are reported before buffer errors. A null buffer or
// a stride shorter than the width destroys the surface again. A scale that is not positive becomes
// 1.
Result<Image::Ptr> Image::fromPremultipliedARGB(int widthPx, int heightPx, const uint32_t* pixels, int stridePx,
                                                double scale) {
    std::string error;
    cairo_surface_t* s = createSurface(widthPx, heightPx, &error);
    if (!s) return Error{error};
    if (!pixels || stridePx < widthPx) {
        cairo_surface_destroy(s);
        return Error{"invalid pixel buffer"};
    }
    copyArgbRowsInto(s, widthPx, heightPx, pixels, stridePx);
    return std::make_shared<Image>(std::make_shared<ImageData>(s, scale > 0 ? scale : 1));
}

Result<Image::Ptr> Image::fromPremultipliedARGB(Ptr previous, int widthPx, int heightPx, const uint32_t* pixels,
                                                int stridePx, double scale) {
    // The whole frame counts as changed, and no changed flag is reported.
    return updatedFrame(std::move(previous), widthPx, heightPx, pixels, stridePx, scale, {0, 0, widthPx, heightPx},
                        nullptr);
}

Result<Image::Ptr> Image::updatedFrame(Ptr frame, int widthPx, int heightPx, const uint32_t* pixels, int stridePx,
                                       double scale, PixelArea changedPx, bool* changed) {
    if (scale <= 0) scale = 1;
    if (changed) *changed = true;
    // Reuse needs a still, non-lazy frame with the same pixel size and scale. Anything else builds
    // a new Image.
    const bool sameShape = frame && !frame->isAnimated() && !frame->isLazy() && frame->pixelWidth() == widthPx &&
                           frame->pixelHeight() == heightPx && frame->scale() == scale;
    if (!sameShape || !pixels || stridePx < widthPx)
        return fromPremultipliedARGB(widthPx, heightPx, pixels, stridePx, scale);
    // The changed area is clipped to the image. Example: width 100 with x -10 and width 30 gives
    // columns 0…20.
    const int x0 = std::max(0, changedPx.x), y0 = std::max(0, changedPx.y);
    const int x1 = std::min(widthPx, changedPx.x + std::max(0, changedPx.width));
    const int y1 = std::min(heightPx, changedPx.y + std::max(0, changedPx.height));
    // alone means neither the Image nor its ImageData has another owner.
    const bool alone = frame.use_count() == 1 && frame->m_data.use_count() == 1;
    cairo_surface_t* s = frame->m_data->surface();
    cairo_surface_flush(s);
    unsigned char* base = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const size_t rowBytes = static_cast<size_t>(std::max(0, x1 - x0)) * 4;
    int firstWritten = -1, lastWritten = -1;
    for (int y = y0; y < y1; ++y) {
        unsigned char* mine = base + static_cast<size_t>(y) * stride + static_cast<size_t>(x0) * 4;
        const uint32_t* given = pixels + static_cast<size_t>(y) * stridePx + x0;
        // Unchanged rows are skipped. At the first differing row, a shared frame is replaced by a
        // new Image built from every row of pixels. No row has been written at that point, so
        // other holders never see the change.
        if (std::memcmp(mine, given, rowBytes) == 0) continue;
        if (!alone) return fromPremultipliedARGB(widthPx, heightPx, pixels, stridePx, scale);
        std::memcpy(mine, given, rowBytes);
        if (firstWritten < 0) firstWritten = y;
        lastWritten = y;
    }
    // Nothing differed: changed is set to false and the same frame is returned.
    if (firstWritten < 0) {
        if (changed) *changed = false;
        return frame;
    }
    // Only the band of written rows is marked dirty. Example: rows 5 and 9 written gives a height
    // of 5.
    cairo_surface_mark_dirty_rectangle(s, x0, firstWritten, x1 - x0, lastWritten - firstWritten + 1);
    // A new ImageData over the same surface takes an extra reference of its own. The resource name
    // is cleared because the pixels no longer match the resource.
    frame->m_data = std::make_shared<ImageData>(cairo_surface_reference(s), scale);
    frame->m_resourceName.clear();
    return frame;
}

// Wraps the caller's memory without copying, so it must be native premultiplied ARGB32 with
// exactly Cairo's stride for the width. keepAlive is stored as user data on the surface and
// deleted by Cairo when the surface is freed, so whatever owns data lives as long as the surface.
// If setup fails, it is deleted here instead.
Image::Ptr Image::overPixels(uint8_t* data, int widthPx, int heightPx, int strideBytes, double scale,
                             std::shared_ptr<const void> keepAlive) {
    static cairo_user_data_key_t keepKey;
    if (!data || widthPx <= 0 || heightPx <= 0 ||
        strideBytes != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, widthPx))
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, widthPx, heightPx, strideBytes);
    auto* kept = new std::shared_ptr<const void>(std::move(keepAlive));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_surface_set_user_data(s, &keepKey, kept, [](void* p) {
                                                               delete static_cast<std::shared_ptr<const void>*>(p);
                                                           }) != CAIRO_STATUS_SUCCESS) {
        delete kept;
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::make_shared<Image>(std::make_shared<ImageData>(s, scale > 0 ? scale : 1));
}

// Flushes pending drawing into memory first. The pointer is meant to be used only during visit.
void Image::withPixels(
    const std::function<void(const uint8_t* data, int widthPx, int heightPx, int strideBytes)>& visit) const {
    cairo_surface_t* s = m_data->surface();
    cairo_surface_flush(s);
    visit(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
          cairo_image_surface_get_stride(s));
}

// Returns null for an empty list or any null frame. The image itself shows the first frame's data,
// so its size and pixels are those of the first frame.
Image::Ptr Image::animated(std::vector<Ptr> frames, double durationSeconds) {
    if (frames.empty()) return nullptr;
    for (const auto& f : frames)
        if (!f) return nullptr;
    auto img = std::make_shared<Image>(frames.front()->m_data);
    img->m_frames = std::move(frames);
    img->m_duration = durationSeconds;
    return img;
}

// In points: 200 pixels at scale 2 give 100.
Size Image::size() const {
    return {pixelWidth() / scale(), pixelHeight() / scale()};
}
double Image::scale() const {
    return m_data->scale();
}
int Image::pixelWidth() const {
    return m_data->widthPx();
}
int Image::pixelHeight() const {
    return m_data->heightPx();
}
Color Image::pixel(int xPx, int yPx) const {
    return m_data->pixel(xPx, yPx);
}

// Asking for the surface decodes a lazy image. The result is false when it cannot be decoded.
bool Image::loadPixels() const {
    return m_data->surface() != nullptr;
}

void Image::discardPixels() const {
    // Only lazy images can give up their pixels. Others keep them.
    if (m_data->isLazy()) DecodedImages::release(*m_data);
}

bool Image::isResident() const {
    return !m_data->isLazy() || m_data->isResident();
}

bool Image::isLazy() const {
    return m_data->isLazy();
}

void Image::setDecodedBudget(int64_t bytes) {
    DecodedImages::setBudget(bytes);
}

int64_t Image::decodedBudget() {
    return DecodedImages::budget();
}

int64_t Image::decodedBytes() {
    return DecodedImages::residentBytes();
}

int Image::decodedCount() {
    return DecodedImages::residentCount();
}

int64_t Image::decodes() {
    return DecodedImages::decodeCount();
}

Image::Ptr Image::tinted(const Color& color) const {
    cairo_surface_t* s = createSurface(pixelWidth(), pixelHeight(), nullptr);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    // The colour is painted through the image's alpha. If there is no surface, the new image is
    // left as createSurface made it.
    if (cairo_surface_t* own = m_data->surface()) cairo_mask_surface(cr, own, 0, 0);
    cairo_destroy(cr);
    return std::make_shared<Image>(std::make_shared<ImageData>(s, scale()));
}

Status Image::writePng(const std::filesystem::path& path) const {
    if (!m_data->surface())
        return Error{fmt::format("cannot write PNG {}: the image cannot be decoded", path.string())};
    // A lazy image is decoded by the surface() call above before Cairo writes the PNG.
    cairo_status_t st = cairo_surface_write_to_png(m_data->surface(), path.c_str());
    if (st != CAIRO_STATUS_SUCCESS)
        return Error{fmt::format("cannot write PNG {}: {}", path.string(), cairo_status_to_string(st))};
    return {};
}

}  // namespace kit
