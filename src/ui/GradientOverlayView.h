#pragma once
#include <string>

#include "kit/ui/View.h"

// A transparent view painting a top-to-bottom gradient from startColor to endColor over its whole
// bounds (what lies behind shows through transparent colours). Setting a colour marks the view for
// drawing.
//
// Interface-file properties: "startColor", "endColor".
class GradientOverlayView : public kit::View {
public:
    explicit GradientOverlayView(const kit::Rect& frame = {});
    std::string className() const override { return "GradientOverlayView"; }

    const kit::Color& startColor() const { return m_startColor; }
    void setStartColor(const kit::Color& c);
    const kit::Color& endColor() const { return m_endColor; }
    void setEndColor(const kit::Color& c);

    bool drawsContent() const override { return true; }
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

private:
    kit::Color m_startColor = kit::Color::green();
    kit::Color m_endColor = kit::Color::green();
};
