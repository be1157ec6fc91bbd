#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Geometry.h"
#include "kit/core/Result.h"
#include "kit/gfx/Color.h"

namespace kit {

class Canvas;
class ImageData;  // the pixels; defined inside the gfx library only

// An immutable bitmap image (the platform's image object): pixels in premultiplied ARGB32 at a
// scale (pixels per point), so its size in points is pixels / scale. Images are shared by
// reference: factories return std::shared_ptr<Image>, and "no image" is a null pointer.
//
// An animated image is a list of frames (each an ordinary image, shared, so one frame may stand
// several times in a row) and a total duration; it reports the first frame's size and draws as
// its first frame.
class Image {
public:
    using Ptr = std::shared_ptr<Image>;

    // Decodes PNG or JPEG bytes (recognised by their signature). An image of more than `maxSidePx`
    // pixels per side (32767 at most), or of more than `maxPixels` pixels in all (0: the most any
    // image may have), is refused before its pixels are made (an error with the code EFBIG).
    static Result<Ptr> decode(const std::vector<uint8_t>& bytes, double scale = 1, int maxSidePx = 32767,
                              int64_t maxPixels = 0);
    // Loads a PNG or JPEG file (read as kit::readRegularFile reads, up to maxFileBytes(maxPixels)),
    // with the bounds of decode(). A name ending in "@2x" or "@3x" (before the extension) sets the
    // scale.
    static Result<Ptr> load(const std::filesystem::path& path, int maxSidePx = 32767, int64_t maxPixels = 0);
    static constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
    // The largest file a picture of at most `maxPixels` pixels (0: any) is read from: its pixels
    // stored as they are (4 bytes a pixel) and 16 MB of other data (profiles, text), at most
    // kMaxFileBytes. A file larger than its pixels can need (a small picture padded with
    // megabytes of chunks) is refused before it is read.
    static std::size_t maxFileBytes(int64_t maxPixels);
    // A resource image by name, with or without extension (png, jpg, jpeg are tried), through
    // kit::Paths::resource. "name@3x"/"name@2x" variants are preferred when present. Results are
    // cached (misses are not: a resource that appears later is found). Null when missing or when
    // its header is unreadable (with a console line). A PNG is only measured here: its pixels are
    // decoded on first draw (or ahead of it, by an ImagePrefetcher) and share a process-wide
    // budget (setDecodedBudget), the least recently drawn being dropped first and decoded again
    // when drawn; a PNG whose pixels turn out corrupt writes one console line and draws nothing.
    static Ptr named(const std::string& name);
    static void clearCache();
    // The empty image: 1 x 1 transparent pixel at scale 1.
    static Ptr empty();
    // A copy of the canvas's pixels at the canvas's scale.
    static Ptr fromCanvas(const Canvas& canvas);
    // From premultiplied ARGB32 pixels (native-endian uint32 0xAARRGGBB), rows `stridePx` apart.
    static Result<Ptr> fromPremultipliedARGB(int widthPx, int heightPx, const uint32_t* pixels, int stridePx,
                                             double scale = 1);
    // The same, writing over `previous`'s pixels when nothing else holds that image or its pixels
    // (and it has this size and scale, and is neither lazy nor animated): a stream of frames then
    // keeps one buffer instead of making one per frame. Otherwise a new image, `previous` untouched.
    static Result<Ptr> fromPremultipliedARGB(Ptr previous, int widthPx, int heightPx, const uint32_t* pixels,
                                             int stridePx, double scale = 1);
    // A frame of a stream brought up to date: `pixels` (the whole picture, as above) differ from
    // `frame`'s at most inside the area `changedPx`, in pixels. Only that area is compared. When
    // nothing in it differs, `frame` itself comes back and `*changed` is false. Otherwise the
    // differing rows are written over `frame`'s pixels when nothing else holds that image or its
    // pixels (it then comes back under a new pixel identity, so nothing kept from drawing the old
    // pixels is taken for the new ones), or a new image is made from `pixels` and `frame` is
    // untouched. A `frame` of another size or scale (or null, lazy or animated) gives a new image.
    struct PixelArea {
        int x = 0, y = 0, width = 0, height = 0;
    };
    static Result<Ptr> updatedFrame(Ptr frame, int widthPx, int heightPx, const uint32_t* pixels, int stridePx,
                                    double scale, PixelArea changedPx, bool* changed);
    // An image over pixels another part of the program owns and keeps drawing into (a web page's
    // window): premultiplied ARGB32, rows `strideBytes` apart (a stride Cairo accepts for that
    // width), not copied. `keepAlive` is held as long as the image's pixels are, so the memory
    // outlives every drawing of it. Such an image shows what the pixels hold when it is drawn: the
    // owner makes a new image over the same pixels when they change, so that nothing kept from
    // drawing the old ones is taken for them. Null when the stride or size is refused.
    static Ptr overPixels(uint8_t* data, int widthPx, int heightPx, int strideBytes, double scale,
                          std::shared_ptr<const void> keepAlive);
    // An animated image of `frames` (shared, not copied) lasting `durationSeconds` in all.
    // Null when `frames` is empty or holds a null image.
    static Ptr animated(std::vector<Ptr> frames, double durationSeconds);

    Size size() const;  // points
    double scale() const;
    int pixelWidth() const;
    int pixelHeight() const;
    // One pixel (straight alpha), for tests and hit checks; clear outside the image.
    Color pixel(int xPx, int yPx) const;
    // Decodes a lazily decoded image's pixels now if they are not held; false when they cannot be.
    bool loadPixels() const;
    // Gives a lazily decoded image's pixels back now, for an image that will not be drawn again
    // soon (they are decoded again when it is). Nothing for other images.
    void discardPixels() const;
    bool isLazy() const;
    // The pixels are in memory (always, for an image that is not lazy).
    bool isResident() const;

    // The shared budget of lazily decoded pixels (16 MB unless set), what it holds now (pixels
    // being decoded ahead by an ImagePrefetcher included), and the decodes made so far.
    static void setDecodedBudget(int64_t bytes);
    static int64_t decodedBudget();
    static int64_t decodedBytes();
    static int decodedCount();
    static int64_t decodes();

    // The resource name the image was loaded by (named(), gifImage()); empty for images made in code.
    const std::string& resourceName() const { return m_resourceName; }
    void setResourceName(std::string name) { m_resourceName = std::move(name); }

    bool isAnimated() const { return !m_frames.empty(); }
    const std::vector<Ptr>& frames() const { return m_frames; }
    double duration() const { return m_duration; }

    // A template rendering: every pixel takes `color`, keeping the image's own alpha as coverage.
    Ptr tinted(const Color& color) const;
    Status writePng(const std::filesystem::path& path) const;
    // Read access to the pixels (premultiplied ARGB32, rows `strideBytes` apart) while `visit` runs.
    void withPixels(
        const std::function<void(const uint8_t* data, int widthPx, int heightPx, int strideBytes)>& visit) const;

    // Internal to the gfx library.
    explicit Image(std::shared_ptr<ImageData> data);
    const std::shared_ptr<ImageData>& data() const { return m_data; }

private:
    std::shared_ptr<ImageData> m_data;
    std::vector<Ptr> m_frames;
    double m_duration = 0;
    std::string m_resourceName;
};

}  // namespace kit
