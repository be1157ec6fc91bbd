#pragma once
#include <string>

#include "kit/ui/widgets/Control.h"

namespace kit {

// The platform's on/off switch. A tap flips it; a horizontal drag of more than 10 points sets it
// to the side it points to. Value-changed is sent when the value changes by touch.
// Interface-file properties: "on", "onTintColor", "thumbTintColor".
class ToggleSwitch : public Control {
public:
    explicit ToggleSwitch(const Rect& frame = {});
    std::string className() const override { return "ToggleSwitch"; }
    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    Color onTintColor() const { return m_onTintColor; }
    void setOnTintColor(const Color& value) {
        m_onTintColor = value;
        setNeedsDisplay();
    }
    Color thumbTintColor() const { return m_thumbTintColor; }
    void setThumbTintColor(const Color& value) {
        m_thumbTintColor = value;
        setNeedsDisplay();
    }

    Size intrinsicContentSize() const override { return {51, 31}; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

protected:
    bool beginTracking(const Touch& t) override;
    bool continueTracking(const Touch& t) override;
    void endTracking(const Touch& t) override;

private:
    Color m_onTintColor = Color::rgb255(52, 199, 89);
    Color m_thumbTintColor = Color::whiteColor();
    bool m_on = false;
    double m_startX = 0;
    double m_lastX = 0;
};

}  // namespace kit
