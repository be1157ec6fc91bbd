#pragma once
#include <string>

#include "kit/ui/View.h"

// The drawn close button: a white circle with a white cross. Its touch area reaches 30 points
// beyond its bounds on every side.
//
// The mark is made of three shape layers (circle, then the two strokes of the cross) on the view's
// layer; each layout replaces them, so the picture follows the view's size. In a view that is not
// square the circle sits against the left and top edges while the cross stays centred.
class CloseView : public kit::View {
public:
    explicit CloseView(const kit::Rect& frame = {});
    std::string className() const override { return "CloseView"; }

    kit::View* hitTest(kit::Point p) override;
    void layoutSubviews() override;

    static constexpr double kTouchMargin = 30;
    static constexpr double kLineWidth = 2;
    // Layer names of the mark, in drawing order.
    static constexpr const char* kCircleLayer = "closeCircle";
    static constexpr const char* kCrossLayer1 = "closeCross1";
    static constexpr const char* kCrossLayer2 = "closeCross2";

private:
    void drawMark();
};
