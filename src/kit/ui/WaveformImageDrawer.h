#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "kit/core/Dispatch.h"
#include "kit/core/Geometry.h"
#include "kit/core/Result.h"
#include "kit/gfx/Color.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/gfx/Image.h"

namespace kit {

// How a waveform is drawn.
struct WaveformConfiguration {
    enum class Style { Filled, Striped };
    Color backgroundColor = Color::clear();
    Style style = Style::Striped;
    Color stripeColor = Color::rgb255(0, 122, 255);  // the system blue
    double stripeWidth = 1;                          // points
    double stripeSpacing = 5;                        // points between stripes
    LineCap lineCap = LineCap::Round;
    bool damping = false;
    double scale = 1;  // pixels per point
    double verticalScalingFactor = 0.95;
    bool shouldAntialias = false;
};

enum class WaveformRenderer { Linear, Circular };

// A waveform picture, in tiles side by side: a wide picture at a high scale exceeds what one
// image may hold (32767 pixels a side).
struct WaveformImage {
    std::vector<Image::Ptr> tiles;  // left to right
    Size size;                      // points
    double scale = 1;
    static constexpr int kTileWidthPx = 8192;
    // One pixel (straight alpha), across tiles; clear outside.
    Color pixel(int xPx, int yPx) const;
    void draw(GraphicsContext& ctx, const Rect& rect) const;
};

// Draws an audio file's amplitude envelope into a picture. The file is decoded as it is read,
// so a long recording costs a few blocks of memory; the picture is made in the background.
class WaveformImageDrawer {
public:
    using Completion = std::function<void(Result<std::shared_ptr<WaveformImage>>)>;

    // Draws in the background at `qos`; `completion` runs once, on that background thread.
    void waveformImage(const std::filesystem::path& url, Size size, const WaveformConfiguration& configuration,
                       WaveformRenderer renderer, QoS qos, Completion completion);
    // The same, on the calling thread.
    static Result<std::shared_ptr<WaveformImage>> draw(const std::filesystem::path& url, Size size,
                                                       const WaveformConfiguration& configuration,
                                                       WaveformRenderer renderer = WaveformRenderer::Linear);
};

}  // namespace kit
