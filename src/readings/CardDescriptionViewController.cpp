/*
 * Shows one card's name and picture. The caller fills detailsArray and currentPos before the view
 * loads, and viewDidLoad adds the shared purple header with a back button, lays the card area out
 * below it and reads the row at currentPos. The back button and the onBack action both pop the
 * navigation stack.
 */
#include "readings/CardDescriptionViewController.h"

#include "kit/core/Fatal.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Control.h"
#include "readings/CardScreenConstants.h"
#include "ui/Helpers.h"

KIT_REGISTER_CONTROLLER(CardDescriptionViewController);

CardDescriptionViewController::CardDescriptionViewController() {
    outlet("imgViewForCardDetails", imgViewForCardDetails);
    outlet("cardSubView", cardSubView);
    outlet("titleLabel", titleLabel);
    action("onBack", [this](kit::View* s) { onBack(s); });
}

void CardDescriptionViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (!imgViewForCardDetails || !cardSubView || !titleLabel)
        kit::fatal("CardDescriptionViewController: an outlet of the interface file is not connected");
    auto [header, hh] = makeCardHeader("Tarot Description");
    viewHeader = header;
    view()->addSubview(viewHeader);
    // The button ends 10 points above the header's bottom: with a 55-point header it spans y 5 to
    // 45, and with a 45-point header it spans y -5 to 35.
    buttonBack = kit::View::create<kit::Button>(kit::Rect{10, hh - 50, 40, 40});
    buttonBack->name = "buttonBack";
    buttonBack->setBackgroundColor(kit::Color::clear());
    buttonBack->setImage(kit::Image::named("Back.png"));
    buttonBack->imageName = "Back.png";
    // A weak reference, so the button's handler does not keep this controller alive.
    auto weak = kit::weakSelf(this);
    buttonBack->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View* s) {
        if (auto self = weak.lock()) self->onBack(s);
    });
    viewHeader->addSubview(buttonBack);
    // The card area fills the screen under the header, for example 667 - 45 = 622 points tall
    // under a 45-point header.
    cardSubView->setFrame({0, hh, double(Utils::screenWidth()), Utils::screenHeight() - hh});

    // Without a row at currentPos the title and the image stay empty.
    CardRow row;
    if (currentPos >= 0 && static_cast<size_t>(currentPos) < detailsArray.size()) row = detailsArray[currentPos];
    titleLabel->setText(row.count(CardTable::cardName) ? row.at(CardTable::cardName) : "");
    titleLabel->setFont(cardTitleFont());
    titleLabel->setAdjustsFontSizeToFitWidth(true);
    titleLabel->setTextAlignment(kit::TextAlignment::Center);
    titleLabel->setTextColor(kit::Color::black());
    // A missing image key leaves the name empty, and an empty name sets no image.
    const std::string image = row.count(CardTable::cardImage) ? row.at(CardTable::cardImage) : "";
    imgViewForCardDetails->setImage(image.empty() ? nullptr : kit::Image::named(image));
    imgViewForCardDetails->imageName = image;
}

void CardDescriptionViewController::onBack(kit::View*) {
    // Outside a navigation controller the back button does nothing.
    if (auto* nav = navigationController()) nav->popViewController(true);
}
