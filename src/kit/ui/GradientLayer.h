#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Layer.h"

namespace kit {

// Linear gradient over the bounds; points in unit coordinates (0,0 top-left, 1,1 bottom-right).
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> make() { return std::shared_ptr<GradientLayer>(new GradientLayer()); }
    std::string className() const override { return "GradientLayer"; }
    std::vector<Color> colors;
    std::vector<double> locations;  // empty: evenly spread
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
    bool drawsContent() const override { return true; }
    void drawInContext(GraphicsContext& ctx) override;

protected:
    GradientLayer() = default;
};

}  // namespace kit
