/*
 * Builds and draws the check-circle toggle row. makeBody places the configured label and a
 * CheckboxSymbolView side by side, and the symbol view paints itself from its on flag. Both ask a
 * fresh CheckboxStyle for the symbol name and colour.
 */
#include "ui/CheckboxStyle.h"

#include <algorithm>

#include "kit/gfx/GraphicsContext.h"

kit::Color CheckboxStyle::symbolColor(bool isOn) const {
    return isOn ? kit::Color::rgb255(175, 82, 222) : kit::Color::rgb255(142, 142, 147);
}

std::shared_ptr<kit::View> CheckboxStyle::makeBody(const Configuration& configuration) const {
    constexpr double spacing = 8;
    auto row = kit::View::create<kit::View>();
    kit::Size labelSize = configuration.label ? configuration.label->frame().size : kit::Size{};
    // The row is as tall as the taller of label and symbol. With no label the size is zero, so the
    // row is 8 + 24 = 32 wide and 24 tall, with the symbol at x = 8.
    double height = std::max(labelSize.height, kSymbolSide);
    row->setFrame({0, 0, labelSize.width + spacing + kSymbolSide, height});
    if (configuration.label) {
        configuration.label->setFrame({0, (height - labelSize.height) / 2, labelSize.width, labelSize.height});
        row->addSubview(configuration.label);
    }
    auto symbol = kit::View::create<CheckboxSymbolView>(
        kit::Rect{labelSize.width + spacing, (height - kSymbolSide) / 2, kSymbolSide, kSymbolSide});
    symbol->setOn(configuration.isOn);
    symbol->name = symbolName(configuration.isOn);
    row->addSubview(symbol);
    return row;
}

CheckboxSymbolView::CheckboxSymbolView(const kit::Rect& frame) : kit::View(frame) {}

void CheckboxSymbolView::setOn(bool on) {
    m_on = on;
    name = CheckboxStyle().symbolName(on);
    setNeedsDisplay();
}

void CheckboxSymbolView::drawRect(kit::GraphicsContext& ctx, const kit::Rect&) {
    kit::Rect b = bounds();
    double side = std::min(b.width(), b.height());
    // The circle is inset 1.5 points on each side so the stroke stays within the bounds. For a
    // 24-point side the circle is 21 points wide, starting at 1.5.
    kit::Rect circle{b.midX() - side / 2 + 1.5, b.midY() - side / 2 + 1.5, side - 3, side - 3};
    kit::Color color = CheckboxStyle().symbolColor(m_on);
    // The save and restore keep the line width, cap and join set here out of later drawing in the
    // same context.
    ctx.save();
    if (m_on) {
        ctx.fillPath(kit::Path::ellipse(circle), color);
        // The check mark is cut out of the disc.
        ctx.setLineWidth(side * 0.1);
        ctx.setLineCap(kit::LineCap::Round);
        ctx.setLineJoin(kit::LineJoin::Round);
        kit::Path check;
        // The check's points are fractions of the circle's box. For the 21-point circle at 1.5,
        // the mark runs from (7.38, 12) to (10.74, 15.36), then to (16.62, 8.64).
        check.moveTo({circle.minX() + circle.width() * 0.28, circle.midY()});
        check.lineTo({circle.minX() + circle.width() * 0.44, circle.minY() + circle.height() * 0.66});
        check.lineTo({circle.minX() + circle.width() * 0.72, circle.minY() + circle.height() * 0.34});
        ctx.strokePath(check, kit::Color::whiteColor());
    } else {
        ctx.setLineWidth(side * 0.09);  // bold weight
        ctx.strokePath(kit::Path::ellipse(circle), color);
    }
    ctx.restore();
}
