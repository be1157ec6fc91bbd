#pragma once
#include <memory>
#include <string>
#include <utility>

#include "kit/gfx/Color.h"
#include "kit/gfx/Font.h"

namespace kit {
class View;
}

// Colours and fonts shared by the tarot card screens.
const kit::Color& cardButtonColor();  // 2F324F
const kit::Color& cardBorderColor();  // 2F324F at alpha 0.1
const kit::Font& cardTitleFont();     // Avenir-Medium 22
const kit::Font& cardButtonFont();    // Avenir-Medium 20

// The purple header bar of the card screens with its centred title, and its height: 45 points on
// the older phones with a home button, 55 on every other model.
std::pair<std::shared_ptr<kit::View>, double> makeCardHeader(const std::string& title);
