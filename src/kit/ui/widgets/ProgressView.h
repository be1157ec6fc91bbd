#pragma once
#include <optional>
#include <string>

#include "kit/ui/View.h"

namespace kit {

// A bar filled to `progress` (0...1).
// Interface-file properties: "progress", "progressTintColor", "trackTintColor".
class ProgressView : public View {
public:
    explicit ProgressView(const Rect& frame = {});
    std::string className() const override { return "ProgressView"; }
    double progress() const { return m_progress; }
    void setProgress(double p, bool animated = false);
    std::optional<Color> progressTintColor;  // none: the tint colour
    Color trackTintColor = Color::rgb(0.89, 0.89, 0.9);

    Size intrinsicContentSize() const override { return {-1, 4}; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    double m_progress = 0;
};

}  // namespace kit
