#pragma once
#include <optional>
#include <string>

#include "kit/ui/widgets/Control.h"

namespace kit {

// A horizontal slider. The thumb follows a drag that starts on it (a touch on the bare track does
// nothing, as on the platform); a continuous slider sends value-changed on every move, otherwise
// once when the drag ends.
// Interface-file properties: "value", "minimumValue", "maximumValue", "continuous",
// "minimumTrackTintColor", "maximumTrackTintColor", "thumbTintColor".
class Slider : public Control {
public:
    explicit Slider(const Rect& frame = {});
    std::string className() const override { return "Slider"; }
    double value() const { return m_value; }
    void setValue(double v, bool animated = false);
    double minimumValue() const { return m_min; }
    double maximumValue() const { return m_max; }
    void setMinimumValue(double v);
    void setMaximumValue(double v);
    bool continuous = true;
    std::optional<Color> minimumTrackTintColor() const { return m_minimumTrackTintColor; }  // none: the tint colour
    void setMinimumTrackTintColor(const std::optional<Color>& value) {
        m_minimumTrackTintColor = value;
        setNeedsDisplay();
    }
    Color maximumTrackTintColor() const { return m_maximumTrackTintColor; }
    void setMaximumTrackTintColor(const Color& value) {
        m_maximumTrackTintColor = value;
        setNeedsDisplay();
    }
    Color thumbTintColor() const { return m_thumbTintColor; }
    void setThumbTintColor(const Color& value) {
        m_thumbTintColor = value;
        setNeedsDisplay();
    }
    static constexpr double kThumbSize = 28;
    // The thumb's rectangle for the current value.
    Rect thumbRect() const;

    Size intrinsicContentSize() const override { return {-1, 31}; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

protected:
    bool beginTracking(const Touch& t) override;
    bool continueTracking(const Touch& t) override;
    void endTracking(const Touch& t) override;

private:
    std::optional<Color> m_minimumTrackTintColor;
    Color m_maximumTrackTintColor = Color::rgb(0.78, 0.78, 0.8);
    Color m_thumbTintColor = Color::whiteColor();
    double valueForX(double x) const;
    double m_value = 0.5;
    double m_min = 0;
    double m_max = 1;
    double m_grabOffset = 0;
    bool m_changedWhileTracking = false;
};

}  // namespace kit
