#pragma once
#include "kit/ui/widgets/WebView.h"

namespace kit::web {

// Puts WebKitGTK behind kit::WebView when the process can reach an X display (DISPLAY set and
// GTK able to open it); GTK starts once, with the first web view. Returns whether it did; without
// it web views show "The web page needs a display".
bool installEngine();

// The factory installEngine() sets: WebKit views once GTK has started, null when it cannot.
WebView::Factory engineFactory();

}  // namespace kit::web
