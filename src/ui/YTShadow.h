#pragma once
#include "kit/gfx/Color.h"

// The kinds of glow a gauge draws (what each looks like belongs to the gauge).
enum class YTShadowType { normal, center };

// One coloured shadow of a gauge's glow; a gauge keeps an ordered list of them.
class YTShadow {
public:
    YTShadowType shadowType = YTShadowType::normal;
    double shadowRadius = 15.0;
    kit::Color shadowColor = kit::Color::whiteColor();
};
