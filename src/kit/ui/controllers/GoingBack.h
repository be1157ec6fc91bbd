#pragma once
#include "kit/ui/ViewController.h"

namespace kit {

// The controller on top of the screens under `root`: presented screens, then the selected tab,
// then the top of a navigation stack (null without a root).
ViewController* topViewController(ViewController* root);

// Goes back one screen from the one on top, as Escape in the window and a tour's `back` do: a
// pushed screen is popped; else the presented screen that holds it is dismissed, unless it is
// modal in presentation (a tab bar, the program's places, and an alert, which waits for its
// answer). With nothing to go back to nothing happens, as with the drag from the left edge. Returns whether anything
// was done.
bool goBack(ViewController* root);

}  // namespace kit
