#include "kit/ui/widgets/WaveformImageView.h"

#include "kit/ui/Storyboard.h"

namespace kit {

KIT_REGISTER_VIEW(WaveformImageView);

void WaveformImageView::setWaveformImage(std::shared_ptr<WaveformImage> image) {
    m_waveform = std::move(image);
    setNeedsDisplay();
}

Size WaveformImageView::imageSize() const {
    if (m_waveform) return m_waveform->size;
    if (image()) return image()->size();
    return {};
}

void WaveformImageView::drawRect(GraphicsContext& ctx, const Rect& rect) {
    if (!m_waveform) return ImageView::drawRect(ctx, rect);
    m_waveform->draw(ctx, bounds());
}

void WaveformImageView::describe(Value::Dictionary& out) const {
    ImageView::describe(out);
    if (m_waveform) {
        out["waveformWidth"] = Value(m_waveform->size.width);
        out["waveformTiles"] = Value(static_cast<double>(m_waveform->tiles.size()));
    }
}

}  // namespace kit
