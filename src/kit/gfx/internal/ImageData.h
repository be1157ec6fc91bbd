#pragma once
// Internal to the gfx library: the Cairo surface behind Image and Canvas. Nothing outside
// src/kit/gfx includes this header (it brings in cairo.h).
#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/gfx/Color.h"

namespace kit {

class ImageData {
public:
    // Takes ownership of `surface` (an ARGB32 image surface).
    ImageData(cairo_surface_t* surface, double scale);
    // A PNG file whose pixels are decoded on first use and may be dropped again under the shared
    // budget of decoded pixels (see DecodedImages); its size comes from the file's header.
    ImageData(std::filesystem::path file, std::string name, int widthPx, int heightPx, double scale);
    ~ImageData();
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    // The pixels; a lazy image decodes them now when they are not held. Null when the file cannot
    // be decoded (one console line per image). The pointer stays valid until the next surface()
    // call of another lazy image on this thread.
    cairo_surface_t* surface() const;
    double scale() const { return m_scale; }
    int widthPx() const { return m_widthPx; }
    int heightPx() const { return m_heightPx; }
    Color pixel(int x, int y) const;

    bool isLazy() const { return !m_file.empty(); }
    // A lazy image's pixels are in memory now.
    bool isResident() const;
    // A lazy image whose file could not be decoded.
    bool failed() const;

private:
    friend class DecodedImages;
    mutable cairo_surface_t* m_surface = nullptr;
    double m_scale;
    int m_widthPx = 0, m_heightPx = 0;
    std::filesystem::path m_file;
    std::string m_name;
    mutable bool m_failed = false;
    mutable bool m_listed = false;
    mutable bool m_pending = false;  // being decoded ahead on a worker (DecodedImages::reserve)
    mutable std::list<const ImageData*>::iterator m_lru;
};

// The process-wide budget of lazily decoded pixels: the least recently drawn images are dropped
// first when a decode would pass it, and decoded again when drawn.
class DecodedImages {
public:
    static constexpr int64_t kDefaultBudgetBytes = int64_t(16) << 20;
    static void setBudget(int64_t bytes);
    static int64_t budget();
    static int64_t residentBytes();
    static int residentCount();
    static int64_t decodeCount();  // decodes since the start (tests, benchmarks)

    static cairo_surface_t* acquire(const ImageData& image);
    // Drops the image's decoded pixels now (they are decoded again when drawn); the next decode
    // of an image of the same size writes over them.
    static void release(const ImageData& image);
    static void forget(const ImageData& image);

    // Decoding ahead of drawing, on another thread, within the same budget. reserve() makes room
    // for the image's pixels now (the least recently drawn go first, as for a decode on draw) and
    // counts them as held until complete(); false when the image is held already, failed, is
    // being decoded ahead, or its pixels would not fit. `reuse` receives pixels of the image's
    // size (owned by the caller: dropped to make room, else new) for decodeFile() to write over.
    // decodeFile() touches nothing shared and may run on any thread; it takes `reuse` (may be
    // null). complete() ends the reservation: with `keep`, decoded pixels become the image's
    // (the most recently drawn) and a corrupt file is marked failed, as on draw; without, the
    // pixels are given back (an error is ignored). Nothing decoded (`pixels` null) just ends it.
    static bool reserve(const ImageData& image, cairo_surface_t** reuse);
    static Result<cairo_surface_t*> decodeFile(const ImageData& image, cairo_surface_t* reuse);
    static void complete(const ImageData& image, Result<cairo_surface_t*>* pixels, bool keep);
    // Bytes reserved for decodes under way (included in residentBytes()).
    static int64_t reservedBytes();

private:
    static cairo_surface_t* makeRoom(int64_t need, int widthPx, int heightPx);
    static void adopt(const ImageData& image, cairo_surface_t* surface);
};

// Largest image the gfx library makes or decodes (1 GiB of pixels): a file that claims more is refused
// before anything is allocated.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

// A new, cleared ARGB32 surface, or null when the size is not allowed (message in `error`).
cairo_surface_t* createSurface(int widthPx, int heightPx, std::string* error);

// PNG through libpng into a premultiplied ARGB32 surface; the pixels of `reuse` (not taken) are
// written over when it has the image's size. A file is refused before any pixels are made when it
// claims more than `maxSidePx` per side, more than kMaxImagePixels, or more image data than its
// bytes can inflate to.
Result<cairo_surface_t*> decodePngBytes(const uint8_t* bytes, size_t size, cairo_surface_t* reuse = nullptr,
                                        int maxSidePx = 32767);
// The bytes that hold a PNG's pixel size: the signature and the header chunk's length, type and fields.
constexpr size_t kPngHeaderBytes = 33;
// The pixel size in a PNG's header (its first kPngHeaderBytes bytes); an error when they are not a PNG's.
Result<std::pair<int, int>> pngHeaderSize(const uint8_t* bytes, size_t size);

}  // namespace kit
