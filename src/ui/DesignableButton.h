#pragma once
#include <string>

#include "kit/ui/widgets/Button.h"

// A button styled only through the interface file's view properties (corners, border, shadow).
class DesignableButton : public kit::Button {
public:
    explicit DesignableButton(const kit::Rect& frame = {}) : kit::Button(frame) {}
    std::string className() const override { return "DesignableButton"; }
};
