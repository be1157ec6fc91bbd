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
    Color ringColor = Color::rgb(0.06, 0.94, 0.07);
    Color trackColor = Color::white(1, 0.12);
    double ringWidth = 8;

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    double m_progress = 0;
};

}  // namespace kit
