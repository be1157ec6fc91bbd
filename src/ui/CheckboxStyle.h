#pragma once
#include <memory>
#include <string>

#include "kit/gfx/Color.h"
#include "kit/ui/View.h"

// The toggle style of a check circle: the toggle's label, then a 24 x 24 symbol, a filled circle
// with a check mark in purple when on ("checkmark.circle.fill"), an empty circle in gray when
// off ("circle"), bold at 20 points.
class CheckboxStyle {
public:
    struct Configuration {
        std::shared_ptr<kit::View> label;
        bool isOn = false;
    };
    static constexpr double kSymbolSide = 24;
    static constexpr double kSymbolPointSize = 20;

    std::string symbolName(bool isOn) const { return isOn ? "checkmark.circle.fill" : "circle"; }
    kit::Color symbolColor(bool isOn) const;
    // The row: the label, then the symbol, side by side and vertically centred (8 points apart).
    std::shared_ptr<kit::View> makeBody(const Configuration& configuration) const;
};

// The symbol of a CheckboxStyle row, drawn.
class CheckboxSymbolView : public kit::View {
public:
    explicit CheckboxSymbolView(const kit::Rect& frame = {});
    std::string className() const override { return "CheckboxSymbolView"; }
    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool drawsContent() const override { return true; }
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;

private:
    bool m_on = false;
};
