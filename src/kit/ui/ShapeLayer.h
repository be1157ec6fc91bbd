#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Layer.h"

namespace kit {

// A vector shape, stroked and filled.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make() { return std::shared_ptr<ShapeLayer>(new ShapeLayer()); }
    std::string className() const override { return "ShapeLayer"; }
    Path path;
    Color fillColor = Color::black();
    Color strokeColor = Color::clear();
    double lineWidth = 1;
    LineCap lineCap = LineCap::Butt;
    LineJoin lineJoin = LineJoin::Miter;
    std::vector<double> lineDashPattern;
    double strokeStart = 0;
    double strokeEnd = 1;
    // An empty path draws nothing (the layer's background and border still show).
    bool drawsContent() const override { return !path.isEmpty(); }
    void drawInContext(GraphicsContext& ctx) override;

protected:
    ShapeLayer() = default;
};

}  // namespace kit
