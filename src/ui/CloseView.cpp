/*
 * Draws the close mark as shape layers that are rebuilt on each layout. Hit testing is widened so
 * touches up to the margin outside the bounds land on this view.
 */
#include "ui/CloseView.h"

#include <algorithm>
#include <numbers>

#include "kit/ui/Layer.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(CloseView);

CloseView::CloseView(const kit::Rect& frame) : kit::View(frame) {}

kit::View* CloseView::hitTest(kit::Point p) {
    // Negative insets grow the rectangle, so a 30 x 30 view answers touches anywhere in a 90 x 90
    // square. Any point outside that square returns null.
    kit::Rect area = bounds().insetBy(-kTouchMargin, -kTouchMargin);
    return area.contains(p) ? this : nullptr;
}

void CloseView::layoutSubviews() {
    kit::View::layoutSubviews();
    drawMark();
}

void CloseView::drawMark() {
    // Replace the mark of an earlier pass.
    for (auto& l : std::vector<std::shared_ptr<kit::Layer>>(layer()->sublayers()))
        if (l->name == kCircleLayer || l->name == kCrossLayer1 || l->name == kCrossLayer2) l->removeFromSuperlayer();

    double w = bounds().width(), h = bounds().height();
    auto shape = [&](kit::Path path, const char* name) {
        auto s = kit::ShapeLayer::make();
        s->name = name;
        s->setFrame({0, 0, w, h});
        s->setPath(std::move(path));
        s->setStrokeColor(kit::Color::whiteColor());
        s->setFillColor(kit::Color::clear());
        s->setLineWidth(kLineWidth);
        layer()->addSublayer(s);
    };
    // The circle uses the shorter side, centred at (r, r). It is drawn 1 point inside so the
    // 2-point stroke is not cut at the edge.
    double r = std::min(w / 2, h / 2);
    shape(kit::Path::arc({r, r}, r - 1, 0, 2 * std::numbers::pi, kit::ArcDirection::Clockwise), kCircleLayer);
    kit::Path a;
    a.moveTo({w / 3, h / 3});
    a.lineTo({2 * w / 3, 2 * h / 3});
    shape(a, kCrossLayer1);
    kit::Path b;
    b.moveTo({2 * w / 3, h / 3});
    b.lineTo({w / 3, 2 * h / 3});
    shape(b, kCrossLayer2);
}
