#pragma once
#include <string>

#include "kit/core/Value.h"

namespace kit {
class View;
class ViewController;
class Window;
}  // namespace kit

// The presented controller chain and the view tree of a window, for tests and reviews.
kit::Value dumpController(kit::ViewController& vc);
kit::Value dumpView(const kit::View& view);
kit::Value dumpWindow(kit::Window& window);
