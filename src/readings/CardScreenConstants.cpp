/*
 * Provides the colours, fonts and header view shared by the card screens. Each accessor builds its
 * value once, on its first call, in a function-local static and returns a reference to that one
 * object. makeCardHeader builds a new header on each call and returns the header's height with it,
 * so the caller can lay content out below.
 */
#include "readings/CardScreenConstants.h"

#include "kit/ui/widgets/Label.h"
#include "ui/DeviceUtils.h"
#include "ui/Helpers.h"

const kit::Color& cardButtonColor() {
    static const kit::Color c = kit::Color::rgb255(47, 50, 79);
    return c;
}

const kit::Color& cardBorderColor() {
    static const kit::Color c = kit::Color::rgb255(47, 50, 79, 0.1);
    return c;
}

const kit::Font& cardTitleFont() {
    static const kit::Font f = kit::Font::named("Avenir-Medium", 22);
    return f;
}

const kit::Font& cardButtonFont() {
    static const kit::Font f = kit::Font::named("Avenir-Medium", 20);
    return f;
}

std::pair<std::shared_ptr<kit::View>, double> makeCardHeader(const std::string& title) {
    const double w = Utils::screenWidth();
    double hh = 55;
    // The listed home-button models get 45 points; any other model, including ones not listed
    // here, keeps 55.
    switch (DeviceUtils::currentModel()) {
        case Model::iPhone6:
        case Model::iPhone6Plus:
        case Model::iPhone6S:
        case Model::iPhone6SPlus:
        case Model::iPhoneSE:
        case Model::iPhone7:
        case Model::iPhone7Plus:
        case Model::iPhone8:
        case Model::iPhone8Plus:
        case Model::iPhoneSE2:
            hh = 45;
            break;
        default:
            break;
    }
    auto header = kit::View::create<kit::View>(kit::Rect{0, 0, w, hh});
    header->name = "cardHeader";
    header->setBackgroundColor(kit::Color::rgb255(175, 82, 222));  // the system purple
    // The title is 40 points tall and ends 10 points above the header's bottom, so on a 45-point
    // header it starts at y -5.
    auto label = kit::View::create<kit::Label>(kit::Rect{10, hh - 50, w - 20, 40});
    label->name = "cardHeaderTitle";
    label->setText(title);
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setBackgroundColor(kit::Color::clear());
    label->setTextColor(kit::Color::whiteColor());
    label->setFont(cardTitleFont());
    header->addSubview(label);
    return {header, hh};
}
