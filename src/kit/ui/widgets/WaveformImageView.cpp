/*
 * An image view that draws a shared waveform picture when one is set and otherwise acts as its
 * base image view. Its size and its dumps report the waveform first.
 */
#include "kit/ui/widgets/WaveformImageView.h"

#include "kit/ui/Storyboard.h"

namespace kit {

KIT_REGISTER_VIEW(WaveformImageView);

void WaveformImageView::setWaveformImage(std::shared_ptr<WaveformImage> image) {
    m_waveform = std::move(image);
    setNeedsDisplay();
}

Size WaveformImageView::imageSize() const {
    // The waveform wins over a plain image when both are set.
    if (m_waveform) return m_waveform->size;
    if (image()) return image()->size();
    return {};
}

void WaveformImageView::drawRect(GraphicsContext& ctx, const Rect& rect) {
    if (!m_waveform) return ImageView::drawRect(ctx, rect);
    m_waveform->draw(ctx, bounds());
}

const PropertyTable& WaveformImageView::propertyTable() {
    // Adds two dump-only values, the waveform's width and its tile count; both are null without a
    // waveform.
    static const PropertyTable table =
        PropertyTable::extending<WaveformImageView>(ImageView::propertyTable())
            .dumpOnly("waveformWidth",
                      [](const WaveformImageView& v) {
                          return v.waveformImage() ? Value(v.waveformImage()->size.width) : Value();
                      })
            .dumpOnly("waveformTiles", [](const WaveformImageView& v) {
                return v.waveformImage() ? Value(static_cast<double>(v.waveformImage()->tiles.size())) : Value();
            });
    return table;
}

}  // namespace kit
