/*
 * Declares a progress bar whose value setter and drawing live in its source file. The colour
 * setters store the new colour and call setNeedsDisplay. The progress colour is optional, and when
 * it is empty the drawing falls back to the view's tint colour. The intrinsic content size gives a
 * height of 4 points.
 */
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
    std::optional<Color> progressTintColor() const { return m_progressTintColor; }  // none: the tint colour
    void setProgressTintColor(const std::optional<Color>& value) {
        m_progressTintColor = value;
        setNeedsDisplay();
    }
    Color trackTintColor() const { return m_trackTintColor; }
    void setTrackTintColor(const Color& value) {
        m_trackTintColor = value;
        setNeedsDisplay();
    }

    // Reports 4 points of height; the width component is -1.
    Size intrinsicContentSize() const override { return {-1, 4}; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

private:
    // Empty by default, so a new bar fills with tintColor() until a colour is set.
    std::optional<Color> m_progressTintColor;
    // The default track is a light grey.
    Color m_trackTintColor = Color::rgb(0.89, 0.89, 0.9);
    // Kept within 0...1 by setProgress.
    double m_progress = 0;
};

}  // namespace kit
