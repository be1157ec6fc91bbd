#pragma once
#include <memory>
#include <string>

#include "kit/ui/Layer.h"

// A layer whose corner radius is always half its height: a capsule when wide, a circle when square.
class RoundLayer : public kit::Layer {
public:
    static std::shared_ptr<RoundLayer> make() { return std::shared_ptr<RoundLayer>(new RoundLayer()); }
    std::string className() const override { return "RoundLayer"; }
    void layoutSublayers() override;

protected:
    RoundLayer() = default;
};
