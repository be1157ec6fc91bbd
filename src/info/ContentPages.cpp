/*
 * Builds and styles the information pages. styleInfoPage gives each page its gradient and white
 * text, and openEbookPage checks the configured e-book address before opening it. Each page's
 * constructor binds its interface-file outlets and actions by name, and viewDidLoad then styles
 * what was bound.
 */
#include "info/ContentPages.h"

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/NavigationController.h"
#include "ui/Helpers.h"

// The two book pages are registered under their own class names, and both share ContentBookPage's
// outlets and actions.
KIT_REGISTER_CONTROLLER(ContentInfoEVP);
KIT_REGISTER_CONTROLLER(ContentEbookVC);
KIT_REGISTER_CONTROLLER(ContentElectroVC);

void styleInfoPage(kit::ViewController& vc, kit::View* viewInside, kit::TextView* textView) {
    applyContentPageStyle(vc);  // the gradient, a see-through bar, the light style
    // The navigation controller's own view is cleared so the page gradient shows behind the
    // see-through bar.
    if (auto* nav = vc.navigationController()) nav->view()->setBackgroundColor(kit::Color::clear());
    if (viewInside) addGradientLayer(pageGradientStart(), pageGradientEnd(), *viewInside);
    if (textView) {
        textView->setTextColor(kit::Color::whiteColor());
        textView->setNeedsDisplay();
    }
}

void openEbookPage() {
    kit::log("Open url");
    auto address = kit::Config::shared().get("ebook_url");
    if (address.empty()) {
        kit::log("No e-book page: ebook_url is empty");
        return;
    }
    auto& app = kit::Application::shared();
    // An address that fails to parse, or that the application cannot open, is dropped without a
    // console line; only an empty setting logs.
    if (!kit::URLComponents::parse(address) || !app.canOpenURL(address)) return;
    app.openURL(address);
}

ContentBookPage::ContentBookPage() {
    outlet("viewInside", viewInside);
    outlet("myTextView", myTextView);
    outlet("buttonClose", buttonClose);
    outlet("buttonBookImage", buttonBookImage);
    action("closeAction", [this](kit::View*) { closeAction(); });
    action("actionOpenUrl", [this](kit::View*) { actionOpenUrl(); });
}

void ContentBookPage::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    styleInfoPage(*this, viewInside.get().get(), myTextView.get().get());
    // Styling adds a gradient layer to the inner view, so the close button is raised afterwards to
    // stay above it and keep receiving taps.
    if (buttonClose) view()->bringSubviewToFront(buttonClose.get().get());
}

void ContentBookPage::closeAction() {
    kit::log("Pressed close button");
    dismiss(true);
}

ContentElectroVC::ContentElectroVC() {
    outlet("viewInside", viewInside);
    outlet("myTextView", myTextView);
    outlet("btGoBack", btGoBack);
    action("closeAction", [this](kit::View*) { closeAction(); });
    action("goBackAction", [this](kit::View*) { goBackAction(); });
}

void ContentElectroVC::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // The close item of the bar (shown when the page lies in a navigation controller).
    kit::BarButtonItem close;
    close.title = "Close";
    close.name = "btClose";
    // Captures a weak reference so the bar item held by the navigation item does not keep the page
    // alive; once the page is gone the tap does nothing.
    close.action = [weak = kit::weakSelf(this)] {
        if (auto self = weak.lock()) self->closeAction();
    };
    navigationItem().rightItems = {close};
    // updateBar lets a bar already on screen pick up the new right item.
    if (auto* nav = navigationController()) nav->updateBar();
    styleInfoPage(*this, viewInside.get().get(), myTextView.get().get());
}
