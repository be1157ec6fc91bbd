#pragma once
#include <memory>

#include "kit/gfx/Color.h"
#include "kit/ui/DisplayLink.h"
#include "kit/ui/Layer.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/widgets/Button.h"

enum class CameraButtonType : int { photo = 0, video = 1 };

// A self-drawing shutter control: a thin ring, and inside it a filled shape that animates between
// a large circle and, when selected, a smaller circle (photo) or a rounded square (video).
class CameraButton : public kit::Button {
public:
    // A rounded rectangle: the inner shape's geometry.
    struct Shape {
        kit::Rect rect;
        double cornerRadius = 0;
        friend bool operator==(const Shape&, const Shape&) = default;
    };

    explicit CameraButton(const kit::Rect& frame = {});
    ~CameraButton() override;
    std::string className() const override { return "CameraButton"; }

    double ringOffset() const { return m_ringOffset; }
    void setRingOffset(double v);
    double ringLineWidth() const { return m_ringLineWidth; }
    void setRingLineWidth(double v);
    const kit::Color& ringColor() const { return m_ringColor; }
    void setRingColor(const kit::Color& c);
    double innerLargeCircleOffset() const { return m_innerLargeCircleOffset; }
    void setInnerLargeCircleOffset(double v);
    double innerSmallCircleOffset() const { return m_innerSmallCircleOffset; }
    void setInnerSmallCircleOffset(double v);
    double innerSquare() const { return m_innerSquare; }
    void setInnerSquare(double v);
    double squareCornerRadius() const { return m_squareCornerRadius; }
    void setSquareCornerRadius(double v);
    CameraButtonType type() const { return m_type; }
    void setType(CameraButtonType t);

    // Stores the flag, then animates the inner shape to the shape of the new state.
    void setSelected(bool selected) override;

    static kit::Color fillColor(bool isVideo);
    kit::Color typeFillColor() const { return fillColor(m_type == CameraButtonType::video); }

    Shape currentShapePath() const;
    Shape selectedShapePath() const;
    kit::Rect ringRect() const;
    // The inner shape and its fill as shown now (mid-animation included).
    Shape presentedShape() const { return m_shape; }
    kit::Color presentedFillColor() const { return m_fill; }
    const std::shared_ptr<kit::ShapeLayer>& pathLayer() const { return m_pathLayer; }

    const double animateDuration = 0.3;

    void touchDown();
    void touchUpInside();
    void touchCancel();

    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
    void setFrame(const kit::Rect& frame) override;
    KIT_DECLARE_PROPERTIES()

private:
    void commonInit();
    void setupPathLayer();
    void animateShape(Shape to);
    void animateColor(kit::Color to);
    void step();
    void apply();

    double m_ringOffset = 3.0;
    double m_ringLineWidth = 4.0;
    kit::Color m_ringColor = kit::Color::whiteColor();
    double m_innerLargeCircleOffset = 8.0;
    double m_innerSmallCircleOffset = 13.0;
    double m_innerSquare = 17.0;
    double m_squareCornerRadius = 8.0;
    CameraButtonType m_type = CameraButtonType::photo;
    std::shared_ptr<kit::ShapeLayer> m_pathLayer = kit::ShapeLayer::make();

    // Running animations (shape and colour), each from a value to a value over animateDuration.
    struct Tween {
        bool active = false;
        double start = 0;
    };
    Shape m_shape, m_shapeFrom, m_shapeTo;
    kit::Color m_fill, m_fillFrom, m_fillTo;
    Tween m_shapeTween, m_fillTween;
    std::shared_ptr<kit::DisplayLink> m_link;
};
