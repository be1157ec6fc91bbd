#pragma once
#include <string>

#include "kit/ui/View.h"

namespace kit {

// A ring that fills clockwise from the top in proportion to `progress` (1 is a full ring).
// Values above 1 draw the full ring and then a second, brighter lap for the part beyond one turn
// (at most one extra lap); values below 0 or not finite draw the empty track only.
//
// Interface-file properties: "progress", "ringColor", "trackColor", "ringWidth".
class RingProgressView : public View {
public:
    explicit RingProgressView(const Rect& frame = {});
    std::string className() const override { return "RingProgressView"; }

    double progress() const { return m_progress; }
    void setProgress(double progress);
    Color ringColor() const { return m_ringColor; }
    void setRingColor(const Color& value) {
        m_ringColor = value;
        setNeedsDisplay();
    }
    Color trackColor() const { return m_trackColor; }
    void setTrackColor(const Color& value) {
        m_trackColor = value;
        setNeedsDisplay();
    }
    double ringWidth() const { return m_ringWidth; }
    void setRingWidth(double value) {
        m_ringWidth = value;
        setNeedsDisplay();
    }

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

private:
    Color m_ringColor = Color::rgb(0.06, 0.94, 0.07);
    Color m_trackColor = Color::white(1, 0.12);
    double m_ringWidth = 8;
    double m_progress = 0;
};

}  // namespace kit
