/*
 * Turns an audio file into a tiled waveform picture. `envelope` reads the file in blocks and keeps
 * the peak absolute sample of each horizontal bin. `WaveformImageDrawer::draw` scales those peaks
 * to the loudest one, optionally fades the ends, and paints one vertical stroke per bin into
 * premultiplied ARGB buffers, one tile of at most kTileWidthPx pixels at a time.
 * `WaveformImage::pixel` and `WaveformImage::draw` treat the tiles as one picture laid left to
 * right. `waveformImage` runs the same `draw` on a global dispatch queue.
 */
#include "kit/ui/WaveformImageDrawer.h"

#include <algorithm>
#include <cmath>

#include "kit/audio/AudioFile.h"

namespace kit {

namespace {

// Packs a colour as AARRGGBB with each channel multiplied by the clamped alpha; for example r=1,
// a=0.5 gives alpha lround(127.5)=128 and red 128.
uint32_t premultiplied(const Color& c) {
    const double a = std::clamp(c.a, 0.0, 1.0);
    auto ch = [&](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
    return (static_cast<uint32_t>(std::lround(a * 255)) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

// Peak amplitude of each of `bins` equal stretches of the file, read block by block.
Result<std::vector<float>> envelope(const std::filesystem::path& url, int bins) {
    auto file = AudioFile::openForReading(url);
    if (!file) return file.error();
    const std::int64_t total = (*file)->length();
    if (total <= 0) return Error{"The file “" + url.filename().string() + "” holds no audio", -1, "kit.waveform"};
    // At least one bin even when `bins` is zero or negative, so `perBin` and `peaks.size() - 1`
    // stay meaningful.
    std::vector<float> peaks(static_cast<size_t>(std::max(1, bins)), 0.0f);
    AudioPCMBuffer block;
    std::int64_t at = 0;
    const int channels = (*file)->processingFormat().channels;
    // Frames per bin as a fraction; for example 1000 frames over 3 bins gives 333.33.
    const double perBin = static_cast<double>(total) / peaks.size();
    for (;;) {
        // Reads up to 65536 frames per block; any read error abandons the whole envelope.
        if (auto st = (*file)->read(block, 65536); !st) return st.error();
        const int n = block.frameLength();
        if (n == 0) break;
        for (int c = 0; c < channels; ++c) {
            const float* s = block.channelData(c);
            // Walk bin by bin rather than sample by sample for the index.
            int i = 0;
            while (i < n) {
                // Bin of the absolute frame `at + i`, clamped to the last bin against rounding at
                // the end; with perBin 333.33, frame 334 lands in bin 1.
                const auto bin = std::min<size_t>(static_cast<size_t>((at + i) / perBin), peaks.size() - 1);
                // First in-block index past this bin, capped at the block length; for bin 1 with
                // at=0 it is ceil(666.67)=667.
                const int end = static_cast<int>(
                    std::min<std::int64_t>(n, static_cast<std::int64_t>(std::ceil((bin + 1) * perBin)) - at));
                float m = peaks[bin];
                // Taking at least `i + 1` guarantees each step consumes a sample, so the loop ends
                // even when `end` does not pass `i`.
                for (int k = i; k < std::max(end, i + 1); ++k) m = std::max(m, std::fabs(s[k]));
                peaks[bin] = m;
                i = std::max(end, i + 1);
            }
        }
        // `at` advances once per block, after every channel, so all channels map their frames to
        // the same bins.
        at += n;
    }
    return peaks;
}

}  // namespace

Color WaveformImage::pixel(int xPx, int yPx) const {
    const int t = xPx / kTileWidthPx;
    // The `xPx < 0` test is needed because integer division truncates toward zero, sending x=-1 to
    // tile 0.
    if (xPx < 0 || t >= static_cast<int>(tiles.size())) return Color::clear();
    return tiles[t]->pixel(xPx - t * kTileWidthPx, yPx);
}

void WaveformImage::draw(GraphicsContext& ctx, const Rect& rect) const {
    if (size.width <= 0) return;
    // Factor from the picture's point width to the target rect's width, applied to each tile in
    // turn.
    const double k = rect.size.width / size.width;
    const Rect clip = ctx.clipBounds();
    double x = rect.origin.x;
    for (auto& tile : tiles) {
        const double w = tile->size().width * k;
        // Only the tiles in view are drawn.
        if (x + w >= clip.origin.x && x <= clip.origin.x + clip.size.width)
            ctx.drawImage(*tile, Rect{{x, rect.origin.y}, {w, rect.size.height}});
        x += w;
    }
}

Result<std::shared_ptr<WaveformImage>> WaveformImageDrawer::draw(const std::filesystem::path& url, Size size,
                                                                 const WaveformConfiguration& cfg,
                                                                 WaveformRenderer renderer) {
    // A non-positive scale falls back to 1 pixel per point.
    const double scale = cfg.scale > 0 ? cfg.scale : 1;
    const int widthPx = static_cast<int>(std::ceil(size.width * scale));
    const int heightPx = static_cast<int>(std::ceil(size.height * scale));
    if (widthPx <= 0 || heightPx <= 0 || widthPx > 1 << 20 || heightPx > 32767)
        return Error{"The waveform's size is not drawable", -1, "kit.waveform"};
    // One value per stripe (or per pixel column when filled).
    const double pitchPt = cfg.style == WaveformConfiguration::Style::Striped
                               ? std::max(cfg.stripeWidth + cfg.stripeSpacing, 1.0 / scale)
                               : 1.0 / scale;
    // For example 300 points with stripe 1 and spacing 5 gives a pitch of 6 and 50 bins.
    const int bins = std::max(1, static_cast<int>(std::floor(size.width / pitchPt)));
    auto peaks = envelope(url, bins);
    if (!peaks) return peaks.error();
    float loudest = *std::max_element(peaks->begin(), peaks->end());
    // A silent file leaves every peak 0; using 1 avoids dividing by zero and draws all strokes at
    // zero amplitude.
    if (loudest <= 0) loudest = 1;
    if (cfg.damping) {
        // Softens the ends: the first and last tenth fade in and out.
        const int edge = std::max(1, bins / 10);
        for (int i = 0; i < bins; ++i) {
            // With 50 bins, edge is 5: bin 0 is scaled by 1/5, bin 4 and the middle by 1, the last
            // bin by 1/5.
            const double f = std::min({1.0, (i + 1.0) / edge, (bins - i) / static_cast<double>(edge)});
            (*peaks)[i] *= static_cast<float>(f);
        }
    }

    const uint32_t bg = premultiplied(cfg.backgroundColor);
    const uint32_t fg = premultiplied(cfg.stripeColor);
    // Stroke width in pixels, at least 1; the filled style draws one-pixel columns.
    const int stripePx =
        std::max(1, static_cast<int>(std::lround(
                        (cfg.style == WaveformConfiguration::Style::Striped ? cfg.stripeWidth : 1.0 / scale) * scale)));
    const double mid = heightPx / 2.0;
    const double maxHalf = heightPx / 2.0 * std::clamp(cfg.verticalScalingFactor, 0.0, 1.0);
    // Round and other non-butt caps add half the stroke width at each end.
    const double cap = cfg.lineCap == LineCap::Butt ? 0 : stripePx / 2.0;

    auto result = std::make_shared<WaveformImage>();
    result->size = size;
    result->scale = scale;
    std::vector<uint32_t> pixels;
    for (int x0 = 0; x0 < widthPx; x0 += WaveformImage::kTileWidthPx) {
        const int w = std::min(WaveformImage::kTileWidthPx, widthPx - x0);
        pixels.assign(static_cast<size_t>(w) * heightPx, bg);
        // Starts one stroke width left of the tile so a stroke that begins in the previous tile
        // and spills over is still drawn.
        const int firstBin = std::max(0, static_cast<int>(std::floor((x0 - stripePx) / (pitchPt * scale))));
        for (int b = firstBin; b < bins; ++b) {
            const int sx = static_cast<int>(std::lround(b * pitchPt * scale));
            if (sx >= x0 + w) break;
            double amp = (*peaks)[b] / loudest;
            if (renderer == WaveformRenderer::Linear) amp = std::clamp(amp, 0.0, 1.0);
            // The stroke's length, plus its caps, stays inside the scaled height.
            const double half = std::max(0.0, amp * maxHalf - cap);
            const double top = mid - half - cap, bottom = mid + half + cap;
            for (int y = std::max(0, static_cast<int>(std::floor(top)));
                 y < std::min(heightPx, static_cast<int>(std::ceil(bottom))); ++y) {
                // Round caps: the ends are half discs.
                const double cy = y + 0.5;
                double span = stripePx;
                if (cap > 0 && cfg.lineCap == LineCap::Round && (cy < mid - half || cy > mid + half)) {
                    const double d = cy < mid - half ? (mid - half) - cy : cy - (mid + half);
                    if (d > cap) continue;
                    // In a cap row, the width is the chord of a disc of radius `cap` at distance
                    // `d` from its centre.
                    span = 2 * std::sqrt(std::max(0.0, cap * cap - d * d));
                }
                const double c = sx + stripePx / 2.0;
                const int from = std::max(x0, static_cast<int>(std::lround(c - span / 2)));
                // Clipped to this tile but always at least one pixel wide.
                const int to = std::min(x0 + w, std::max(from + 1, static_cast<int>(std::lround(c + span / 2))));
                uint32_t* row = pixels.data() + static_cast<size_t>(y) * w;
                for (int x = from; x < to; ++x) row[x - x0] = fg;
            }
        }
        // The row stride equals the tile width, since the buffer is packed; a failure to make any
        // tile fails the whole picture.
        auto tile = Image::fromPremultipliedARGB(w, heightPx, pixels.data(), w, scale);
        if (!tile) return tile.error();
        result->tiles.push_back(*tile);
    }
    return result;
}

void WaveformImageDrawer::waveformImage(const std::filesystem::path& url, Size size,
                                        const WaveformConfiguration& configuration, WaveformRenderer renderer, QoS qos,
                                        Completion completion) {
    // The lambda copies the path, size and configuration, so the caller's objects need not outlive
    // the call.
    DispatchQueue::global(qos).async([=] { completion(draw(url, size, configuration, renderer)); });
}

}  // namespace kit
