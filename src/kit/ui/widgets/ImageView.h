#pragma once
#include <string>
#include <unordered_set>
#include <vector>

#include "kit/gfx/Image.h"
#include "kit/ui/View.h"

namespace kit {

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(Image::Ptr image);
    ~ImageView() override;
    std::string className() const override { return "ImageView"; }
    const Image::Ptr& image() const { return m_image; }
    void setImage(Image::Ptr image);
    // The animation frames of an animated image play on the run loop's clock.
    bool isAnimating() const { return m_animating; }
    void startAnimating();
    void stopAnimating();
    // Every image view whose frames are playing, wherever it is (the animation driver looks at
    // these instead of walking whole trees).
    static const std::unordered_set<ImageView*>& animatingViews();
    std::vector<Image::Ptr> animationImages;
    double animationDuration = 0;
    int animationRepeatCount = 0;
    // The frame shown now (an animated image's current frame). A frame list may hold null
    // entries (missing pictures): the last picture drawn stays on screen through them.
    Image::Ptr displayedImage() const;
    // The index of that frame in the frame list.
    size_t currentFrameIndex() const;
    // Whether the frame shown now differs from the one last drawn (the renderer redraws an
    // animating image view only then).
    bool showsNewFrame() const { return displayedImage().get() != m_drawnFrame; }
    std::string imageName;  // the resource name, for dumps

    bool drawsContent() const override { return true; }
    // Only an image reduced to fit: filtering it down costs more than compositing the result.
    bool needsBackingStore(double scale) const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    Size intrinsicContentSize() const override;
    KIT_DECLARE_PROPERTIES()

private:
    // The frame list being played, if any.
    const std::vector<Image::Ptr>* playedFrames() const;
    // Whether the distinct frames of the list played take more decoded pixels than the shared
    // budget holds.
    bool framesOutgrowBudget() const;
    void setAnimating(bool animating);

    Image::Ptr m_image;
    mutable Image::Ptr m_lastDrawn;
    // The frame list framesOutgrowBudget() last measured, and its decoded size.
    mutable const Image::Ptr* m_measuredFrames = nullptr;
    mutable size_t m_measuredCount = 0;
    mutable int64_t m_framesBytes = 0;
    const Image* m_drawnFrame = nullptr;
    bool m_animating = false;
    double m_animationStart = 0;
};

}  // namespace kit
