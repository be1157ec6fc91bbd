/*
 * A layer that draws a linear gradient. It holds colours, optional stop locations and unit-space
 * start and end points, and every setter requests a redraw. drawInContext() turns them into a
 * gradient across the bounds. The default points, (0.5,0) to (0.5,1), run top to bottom down the
 * middle.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Layer.h"

namespace kit {

// Linear gradient over the bounds; points in unit coordinates (0,0 top-left, 1,1 bottom-right).
class GradientLayer : public Layer {
public:
    // The constructor is protected, so instances only come from make() as shared pointers, which
    // Layer's shared_from_this needs.
    static std::shared_ptr<GradientLayer> make() { return std::shared_ptr<GradientLayer>(new GradientLayer()); }
    std::string className() const override { return "GradientLayer"; }
    const std::vector<Color>& colors() const { return m_colors; }
    void setColors(const std::vector<Color>& value) {
        m_colors = value;
        setNeedsDisplay();
    }
    const std::vector<double>& locations() const { return m_locations; }  // empty: evenly spread
    void setLocations(const std::vector<double>& value) {
        m_locations = value;
        setNeedsDisplay();
    }
    Point startPoint() const { return m_startPoint; }
    void setStartPoint(const Point& value) {
        m_startPoint = value;
        setNeedsDisplay();
    }
    Point endPoint() const { return m_endPoint; }
    void setEndPoint(const Point& value) {
        m_endPoint = value;
        setNeedsDisplay();
    }
    bool drawsContent() const override { return true; }
    void drawInContext(GraphicsContext& ctx) override;

protected:
    GradientLayer() = default;

private:
    std::vector<Color> m_colors;
    std::vector<double> m_locations;
    Point m_startPoint{0.5, 0};
    Point m_endPoint{0.5, 1};
};

}  // namespace kit
