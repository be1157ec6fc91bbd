#pragma once
#include <memory>
#include <string>

#include "kit/ui/WaveformImageDrawer.h"
#include "kit/ui/widgets/ImageView.h"

namespace kit {

// An image view that also shows a tiled waveform picture (wider than one image may be).
class WaveformImageView : public ImageView {
public:
    explicit WaveformImageView(const Rect& frame = {}) : ImageView(frame) {}
    std::string className() const override { return "WaveformImageView"; }

    const std::shared_ptr<WaveformImage>& waveformImage() const { return m_waveform; }
    void setWaveformImage(std::shared_ptr<WaveformImage> image);
    // The size of what it shows, in points; zero without a picture.
    Size imageSize() const;
    bool hasImage() const { return m_waveform || image(); }

    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

private:
    std::shared_ptr<WaveformImage> m_waveform;
};

}  // namespace kit
