#pragma once
#include <string>

namespace kit {
class TextView;
class View;
class ViewController;
}  // namespace kit

class AppDelegate;

// The look of the two reading pages: the page gradient behind the root view and the inner view,
// a transparent navigation bar with white titles, white Verdana 18 text.
void applyReadingPage(kit::ViewController& vc, kit::View* viewInside, kit::TextView* textView);

// The running application's delegate; a missing one stops the process.
AppDelegate& requireAppDelegate();

namespace kit {
struct Error;
}
// "The <what> could not be done.", the error's description and "Please, try again later." on
// three lines: what a reading page shows when its request failed.
std::string failureText(const std::string& what, const kit::Error& error);
