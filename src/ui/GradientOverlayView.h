#pragma once
#include <string>

#include "kit/ui/View.h"

// A transparent view painting a top-to-bottom gradient from startColor to endColor over its whole
// bounds (what lies behind shows through transparent colours). Setting a colour only stores it;
// it shows at the next drawing.
//
// Interface-file properties: "startColor", "endColor".
class GradientOverlayView : public kit::View {
public:
    explicit GradientOverlayView(const kit::Rect& frame = {});
    std::string className() const override { return "GradientOverlayView"; }

    kit::Color startColor = kit::Color::green();
    kit::Color endColor = kit::Color::green();

    bool drawsContent() const override { return true; }
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
    bool setValueForKey(const std::string& key, const kit::Value& value) override;
};
