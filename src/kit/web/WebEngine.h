#pragma once

namespace kit::web {

// Puts WebKitGTK behind kit::WebView when the process can reach an X display (DISPLAY set and
// GTK able to open it); GTK starts once, with the first web view. Returns whether it did; without
// it web views show "The web page needs a display".
bool installEngine();

}  // namespace kit::web
