#pragma once
#include <memory>
#include <string>

#include "kit/ui/GradientLayer.h"
#include "kit/ui/Layer.h"
#include "kit/ui/View.h"

// A view whose whole surface is a two-colour gradient (its layer is a gradient layer), styled from
// the interface file. Nothing reaches the layer at creation: each property applies its part when
// set, and a change of the trait collection (light/dark) applies all three parts.
//
// Interface-file properties: "startColor", "endColor", "startLocation", "endLocation",
// "horizontalMode", "diagonalMode".
class DesignableView : public kit::View {
public:
    explicit DesignableView(const kit::Rect& frame = {});
    std::string className() const override { return "DesignableView"; }

    kit::Color startColor() const { return m_startColor; }
    void setStartColor(const kit::Color& c);
    kit::Color endColor() const { return m_endColor; }
    void setEndColor(const kit::Color& c);
    double startLocation() const { return m_startLocation; }
    void setStartLocation(double v);
    double endLocation() const { return m_endLocation; }
    void setEndLocation(double v);
    bool horizontalMode() const { return m_horizontalMode; }
    void setHorizontalMode(bool v);
    bool diagonalMode() const { return m_diagonalMode; }
    void setDiagonalMode(bool v);

    void updatePoints();
    void updateLocations();
    void updateColors();
    // The interface style changed: points, locations and colours are applied, in this order.
    void traitCollectionDidChange() override;

    kit::GradientLayer& gradientLayer() const { return *m_gradient; }
    KIT_DECLARE_PROPERTIES()

private:
    std::shared_ptr<kit::GradientLayer> m_gradient;
    kit::Color m_startColor = kit::Color::black();
    kit::Color m_endColor = kit::Color::whiteColor();
    double m_startLocation = 0.05;
    double m_endLocation = 0.95;
    bool m_horizontalMode = false;
    bool m_diagonalMode = false;
};
