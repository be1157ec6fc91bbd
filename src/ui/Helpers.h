#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/gfx/Color.h"

namespace kit {
class View;
class ViewController;
}  // namespace kit

// A colour from a hexadecimal text ("#d8f474", "0xFF0000"): never fails; alpha is always 1.
kit::Color UIColorFromHexString(const std::string& hexString);

// The two colours of every page gradient (top, bottom).
const kit::Color& pageGradientStart();
const kit::Color& pageGradientEnd();

// A top-to-bottom gradient layer behind the view's content, sized to the view's bounds now.
void addGradientLayer(const kit::Color& startColor, const kit::Color& endColor, kit::View& view);

// The page gradient, a transparent navigation bar and the light appearance.
void applyContentPageStyle(kit::ViewController& vc);

// On a later turn of the main queue: pop the screen when its navigation stack holds more than
// one screen, else dismiss it.
void dismissOrPop(kit::ViewController& vc, bool animated, std::function<void()> completion = nullptr);

// The shared look of tab bars: empty background and shadow images, clipped to bounds.
void applyTabBarLook();

class Utils {
public:
    // Distinct numbers from 0 to 78, in the order drawn; a count outside 1...78 is a fatal stop.
    static std::vector<int> uniqueRandomNumbers(int repetitions);
    // The main screen's size in points at first use, truncated.
    static int screenWidth();
    static int screenHeight();
};
