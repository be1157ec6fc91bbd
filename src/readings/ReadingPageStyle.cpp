/*
 * Shared helpers for the reading pages: one applies the page look to a controller and its optional
 * inner view and text view, one returns the application delegate or stops the process, and one
 * builds the failure message a page shows.
 */
#include "readings/ReadingPageStyle.h"

#include "app/AppDelegate.h"
#include "kit/core/Fatal.h"
#include "kit/core/Result.h"
#include "kit/gfx/Image.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/widgets/TextView.h"
#include "ui/Helpers.h"

void applyReadingPage(kit::ViewController& vc, kit::View* viewInside, kit::TextView* textView) {
    applyContentPageStyle(vc);  // the page gradient, a transparent bar with white titles, light
    // Clearing the navigation controller's own view lets the page gradient show through behind the
    // transparent bar.
    if (auto* nav = vc.navigationController()) nav->view()->setBackgroundColor(kit::Color::clear());
    // Either view may be null; each missing one is skipped.
    if (viewInside) addGradientLayer(pageGradientStart(), pageGradientEnd(), *viewInside);
    if (textView) {
        textView->setTextColor(kit::Color::whiteColor());
        textView->setFont(kit::Font::named("Verdana", 18));
    }
}

AppDelegate& requireAppDelegate() {
    auto* app = AppDelegate::shared();
    if (!app) kit::fatal("The application delegate is missing");
    return *app;
}

std::string failureText(const std::string& what, const kit::Error& error) {
    return "The " + what + " could not be done.\n" + error.localizedDescription() + "\nPlease, try again later.";
}
