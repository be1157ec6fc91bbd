/*
 * Drives the card-reading pop-up. The constructor binds the interface file's outlets and its two
 * actions by name, and viewDidLoad rounds and shadows the views and fills in the title and the
 * invitation. The buttons either dismiss the pop-up or present the tarot entry screen full screen,
 * with this controller as its delegate.
 */
#include "readings/AlertViewMore.h"

#include "kit/core/Console.h"
#include "kit/core/Fatal.h"
#include "kit/ui/Storyboard.h"
#include "readings/MainCardReading.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(AlertViewMore);

AlertViewMore::AlertViewMore() {
    outlet("popUPView", popUPView);
    outlet("circlerView", circlerView);
    outlet("contentText", contentText);
    outlet("lblTitleMessage", lblTitleMessage);
    outlet("btOk", btOk);
    outlet("btNext", btNext);
    outlet("lblNamePhone", lblNamePhone);
    action("ButtonYes", [this](kit::View* s) { ButtonYes(s); });
    action("actionTakeToCardReading", [this](kit::View* s) { actionTakeToCardReading(s); });
}

std::string AlertViewMore::invitationText() {
    std::string text = kInvitation;
    if (!isAlternativeTitleRegion(savedCountry())) {
        // Only the first occurrence changes, and 7 is the length of "Veilvox", so "connection with
        // Veilvox." becomes "connection with VEILVOX.".
        auto at = text.find("Veilvox");
        text.replace(at, 7, "VEILVOX");
    }
    return text;
}

void AlertViewMore::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // lblNamePhone is left out of the check and may stay unconnected.
    if (!popUPView || !circlerView || !contentText || !lblTitleMessage || !btOk || !btNext)
        kit::fatal("AlertViewMore: an outlet of the interface file is not connected");
    auto shadow = [](kit::Layer& l) {
        l.setShadowColor(kit::Color::black());
        l.setShadowOpacity(0.5);
        l.setShadowOffset({0, 0});
        l.setShadowRadius(5);
    };
    popUPView->layer()->setCornerRadius(4);
    shadow(*popUPView->layer());
    shadow(*circlerView->layer());
    lblTitleMessage->setText("Seeking Answers");
    btOk->layer()->setCornerRadius(7);
    btNext->layer()->setCornerRadius(7);
    contentText->setText(invitationText());
}

void AlertViewMore::ButtonYes(kit::View*) {
    kit::log("Pressed Later");
    dismiss(true);
}

void AlertViewMore::actionTakeToCardReading(kit::View*) {
    auto sb = kit::Storyboard::loadForDevice("Main");
    if (!sb) kit::stopForUnusableFile(sb.error().description);
    auto entry = std::dynamic_pointer_cast<MainCardReading>((*sb)->instantiateViewController("MainCard_ID"));
    if (!entry) kit::fatal("The interface file has no MainCardReading under \"MainCard_ID\"");
    // The entry reports back through FirstControllerDelegate, whose receiveText here stores the
    // text in myTextLabel.
    entry->delegate = std::dynamic_pointer_cast<FirstControllerDelegate>(shared_from_this());
    entry->modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
    present(entry, true);
}
