/*
 * Implements ImageView, which shows a still image, an animated image's frames, or an explicit
 * frame list in animationImages, the list winning over the image's own frames. A process-wide set
 * holds every view that is animating, kept in step by setAnimating and the destructor. The frame
 * shown is picked from the main run loop's clock measured from m_animationStart. drawRect draws it
 * placed by the content mode, keeps the last drawn frame through missing or undecodable ones, and
 * gives back a left frame's decoded pixels when the played frames cannot fit the decoded-image
 * budget.
 */
#include "kit/ui/widgets/ImageView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/core/RunLoop.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

using namespace widget_support;

namespace {
// A function-local static, so the set exists on first use whatever the order of static
// initialisation.
std::unordered_set<ImageView*>& playingViews() {
    static auto* views = new std::unordered_set<ImageView*>();  // main thread only; lives for the process
    return *views;
}
}  // namespace

const std::unordered_set<ImageView*>& ImageView::animatingViews() {
    return playingViews();
}

ImageView::ImageView(const Rect& frame) : View(frame) {
    userInteractionEnabled = false;
}

// The frame is the image's size at the origin; a null image gives an empty frame.
ImageView::ImageView(Image::Ptr image) : View(Rect{{0, 0}, image ? image->size() : Size{}}) {
    userInteractionEnabled = false;
    setImage(std::move(image));
}

ImageView::~ImageView() {
    // Unregisters only a view that registered, so no dangling pointer is left in the shared set.
    if (m_animating) playingViews().erase(this);
}

void ImageView::setAnimating(bool animating) {
    m_animating = animating;
    if (animating)
        playingViews().insert(this);
    else
        playingViews().erase(this);
}

void ImageView::setImage(Image::Ptr image) {
    m_image = std::move(image);
    // Cleared so the new image never falls back to a frame of the old one.
    m_lastDrawn = nullptr;
    // An animated image starts at once from its first frame. Otherwise playing continues only with
    // a frame list set and already playing; a still image without a frame list stops.
    if (m_image && m_image->isAnimated())
        startAnimating();
    else
        setAnimating(!animationImages.empty() && m_animating);
    setNeedsDisplay();
}

void ImageView::startAnimating() {
    setAnimating(true);
    // Restarting the clock makes the animation begin again at frame 0.
    m_animationStart = RunLoop::main().now();
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    setAnimating(false);
    setNeedsDisplay();
}

const std::vector<Image::Ptr>* ImageView::playedFrames() const {
    if (!animationImages.empty()) return &animationImages;
    if (m_image && m_image->isAnimated()) return &m_image->frames();
    return nullptr;
}

bool ImageView::framesOutgrowBudget() const {
    const auto* frames = playedFrames();
    if (!frames || frames->empty()) return false;
    // The sum is cached by the list's storage address and length, and recomputed only when either
    // changes.
    if (m_measuredFrames != frames->data() || m_measuredCount != frames->size()) {
        std::unordered_set<const Image*> seen;
        m_framesBytes = 0;
        for (const auto& f : *frames)
            if (f && f->isLazy() && seen.insert(f.get()).second)
                m_framesBytes += int64_t(f->pixelWidth()) * f->pixelHeight() * 4;
        m_measuredFrames = frames->data();
        m_measuredCount = frames->size();
    }
    return m_framesBytes > Image::decodedBudget();
}

Image::Ptr ImageView::displayedImage() const {
    const std::vector<Image::Ptr>* frames = playedFrames();
    if (!frames || frames->empty()) return m_image;
    // Stopped, a frame list gives way to the image itself: with none, nothing is shown.
    if (!m_animating) return m_image && m_image->isAnimated() ? frames->front() : m_image;
    // Playing, the frame follows the clock; the entry may be null.
    return (*frames)[currentFrameIndex()];
}

Size ImageView::intrinsicContentSize() const {
    // With no image both sides are -1.
    return m_image ? m_image->size() : Size{-1, -1};
}

void ImageView::drawRect(GraphicsContext& ctx, const Rect&) {
    auto img = displayedImage();
    // Records the frame chosen before any fallback, for showsNewFrame to compare, so a null or
    // undecodable frame still counts as drawn.
    m_drawnFrame = img.get();
    // While frames play, one that is missing or cannot be decoded leaves the last one drawn on
    // screen. With no picture to show otherwise, nothing is drawn: an old frame never stays.
    if (!img || !img->loadPixels()) img = m_animating ? m_lastDrawn : nullptr;
    if (!img) {
        m_lastDrawn = nullptr;
        return;
    }
    // The previous frame, kept only when a different one replaces it.
    Image::Ptr left = m_lastDrawn != img ? m_lastDrawn : nullptr;
    m_lastDrawn = img;
    Rect r = placeImage(img->size(), bounds(), contentMode());
    ctx.save();
    // Clipping keeps content modes that place the image beyond the bounds from drawing outside
    // them.
    ctx.clipToRect(bounds());
    ctx.setImageFilter(layer()->magnificationFilter());
    ctx.drawImage(*img, r);
    ctx.restore();
    // Played in a loop, a frame list that cannot stay decoded within the budget gets nothing from
    // it: each frame would be dropped before its turn came again, after pushing out every other
    // image. The frame just left is given back at once instead.
    if (left && m_animating && framesOutgrowBudget()) left->discardPixels();
}

bool ImageView::needsBackingStore(double scale) const {
    auto img = displayedImage();
    if (!img) return false;
    Rect r = placeImage(img->size(), bounds(), contentMode());
    // True when the image holds more pixels than its placed rect at this scale: a 400×400 image in
    // a 100×100 rect at scale 2 gives 160,000 > 40,000.
    return double(img->pixelWidth()) * img->pixelHeight() > r.width() * scale * r.height() * scale;
}

size_t ImageView::currentFrameIndex() const {
    // Counts the frame list if set, else the animated image's frames, else none.
    size_t count = animationImages.empty() ? (m_image && m_image->isAnimated() ? m_image->frames().size() : 0)
                                           : animationImages.size();
    if (count == 0) return 0;
    double duration = animationImages.empty() ? m_image->duration() : animationDuration;
    // A frame list with no duration plays at 30 frames a second: 15 frames last 0.5 seconds.
    if (!animationImages.empty() && duration <= 0) duration = static_cast<double>(count) / 30.0;
    // Stopped, or with no usable duration, the first frame is shown.
    if (!m_animating || duration <= 0) return 0;
    double t = RunLoop::main().now() - m_animationStart;
    // A repeat count above zero holds the last frame once all repeats are done: duration 1, count
    // 2 and t = 2.5 give count - 1. Zero loops forever.
    if (animationRepeatCount > 0 && t >= duration * animationRepeatCount) return count - 1;
    // Time before the start counts as zero. With 4 frames, duration 1 and t = 1.6, the phase is
    // 0.6 and the index 2; the min guards against rounding up to count.
    double phase = std::fmod(std::max(0.0, t), duration) / duration;
    return std::min(count - 1, static_cast<size_t>(phase * static_cast<double>(count)));
}

const PropertyTable& ImageView::propertyTable() {
    using T = PropertyTable;
    // How many animation frames the view has: an explicit frame list, or an animated image's.
    static const auto frameCount = [](const ImageView& v) -> size_t {
        const auto* frames = v.playedFrames();
        return frames ? frames->size() : 0;
    };
    static const PropertyTable table =
        T::extending<ImageView>(View::propertyTable())
            .setOnly(
                "image", decode::string,
                [](ImageView& v, std::string name) {
                    v.imageName = std::move(name);
                    // An empty name clears the image rather than looking up a resource.
                    v.setImage(v.imageName.empty() ? nullptr : Image::named(v.imageName));
                },
                [](const ImageView& v) { return v.imageName.empty() ? Value() : Value(v.imageName); })
            .setOnly(
                "magnificationFilter", decode::imageFilter,
                [](ImageView& v, ImageFilter f) { v.layer()->setMagnificationFilter(f); },
                [](const ImageView& v) {
                    // The filter is dumped only when it is nearest.
                    return v.layer()->magnificationFilter() == ImageFilter::Nearest ? Value(std::string("nearest"))
                                                                                    : Value();
                })
            .dumpOnly("animated",
                      [](const ImageView& v) { return v.image() && v.image()->isAnimated() ? Value(true) : Value(); })
            .dumpOnly("animating",
                      [](const ImageView& v) { return frameCount(v) > 0 ? Value(v.isAnimating()) : Value(); })
            .dumpOnly("animationFrames",
                      [](const ImageView& v) {
                          // Animation entries appear in dumps only for a view with frames to play.
                          return frameCount(v) > 0 ? Value(static_cast<int64_t>(frameCount(v))) : Value();
                      })
            .dumpOnly("animationFrame", [](const ImageView& v) {
                return frameCount(v) > 0 ? Value(static_cast<int64_t>(v.currentFrameIndex())) : Value();
            });
    return table;
}

}  // namespace kit
