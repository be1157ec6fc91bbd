/*
 * Runs the talker chooser. Each appearance resets both squares to their unselected look and fits
 * the arrows to the screen's diagonal. A tap marks its square as selected and pushes the matching
 * talker 0.1 s later through pushLater, which holds the screen only weakly. pushScreen builds the
 * talker from this screen's interface file and pushes it only if it is of the expected class.
 */
#include "talk/ViewDecide.h"

#include <fmt/format.h>

#include <cmath>

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "talk/ViewVeilvox.h"
#include "talk/ViewVeilvoxiPad.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(ViewDecide);

ViewDecide::ViewDecide() {
    outlet("buttonRight", buttonRight);
    outlet("buttonLeft", buttonLeft);
    outlet("leftNeonArrow", leftNeonArrow);
    outlet("rightNeonArrow", rightNeonArrow);
    outlet("imgRightSquareNeon", imgRightSquareNeon);
    outlet("imgPencil", imgPencil);
    outlet("lblBottomRightText", lblBottomRightText);
    outlet("lblChooseGreen", lblChooseGreen);
    outlet("imgLeftSquareNeon", imgLeftSquareNeon);
    outlet("lblBottomLeftText", lblBottomLeftText);
    outlet("title01", title01);
    outlet("title02", title02);
    action("btRightPressed", [this](kit::View* s) { btRightPressed(s); });
    action("btLeftPressed", [this](kit::View* s) { btLeftPressed(s); });
}

void ViewDecide::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Exactly one of the two titles shows, chosen by the stored country's region.
    bool alternative = isAlternativeTitleRegion(savedCountry());
    title01->setHidden(alternative);
    title02->setHidden(!alternative);
}

void ViewDecide::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // Restored on every appearance, since a tap hides the text and swaps in the selected image
    // before pushing a talker.
    imgLeftSquareNeon->setImage(kit::Image::named("SquareButtonTextLeft"));
    lblBottomLeftText->setHidden(false);
    imgRightSquareNeon->setImage(kit::Image::named("SquareButtonTextRight"));
    lblBottomRightText->setHidden(false);
    imgPencil->setHidden(false);
    lblChooseGreen->layer()->setCornerRadius(10);
    lblChooseGreen->setClipsToBounds(true);
    layoutForScreenSize();
}

std::string ViewDecide::diagonalText(double w, double h, double ppi) {
    // The hypotenuse in points divided by points per inch, to one decimal: 375 x 667 at 163 gives
    // sqrt(585514) = 765.2, and 765.2 / 163 = 4.69, shown as "4.7".
    return fmt::format("{:.1f}", std::sqrt(w * w + h * h) / ppi);
}

void ViewDecide::layoutForScreenSize() {
    auto& device = kit::Device::current();
    kit::Size size = device.orientedSize();
    // The diagonal is compared as text, so a size matching none of the three strings changes only
    // the log lines.
    double ppi = device.isPad() ? 132 : 163;
    std::string diagonal = diagonalText(size.width, size.height, ppi);
    kit::log("Eppps --> La diagonal es " + diagonal);
    if (diagonal == "4.7") {
        // mySizeScr is set only here; on other sizes it keeps what it held, which is empty at
        // first.
        mySizeScr = "small";
        leftNeonArrow->setHidden(true);
        rightNeonArrow->setHidden(true);
    } else if (diagonal == "5.7") {
        kit::log("Pantalla iPhone 14");
    } else if (diagonal == "6.3") {
        kit::log("Pantalla iPhone PRO MAX");
        // Once: the arrows keep these two constraints for the life of the screen.
        if (!m_arrowConstraintsAdded) {
            m_arrowConstraintsAdded = true;
            for (auto* arrow : {&leftNeonArrow, &rightNeonArrow}) {
                kit::LayoutConstraint c;
                c.item = arrow->get();
                c.attribute = kit::LayoutConstraint::Attribute::Bottom;
                c.other = view();
                c.otherAttribute = kit::LayoutConstraint::Attribute::CenterY;
                c.toSafeArea = true;
                c.constant = 80;
                (*arrow)->addConstraint(c);
            }
            view()->setNeedsLayout();
        }
        kit::log("ELSE ViewDecide: Eppps --> El tamaño es " + mySizeScr);
    }
    kit::log("ViewDecide: Eppps --> El tamaño es " + mySizeScr);
}

void ViewDecide::btRightPressed(kit::View*) {
    kit::log("Action BTRightPressed begin");
    lblBottomRightText->setHidden(true);
    imgPencil->setHidden(true);
    imgRightSquareNeon->setImage(kit::Image::named("imgSquareRightSelected"));
    // The selected image is set now; the push follows 0.1 s later on the main queue.
    pushLater(&ViewDecide::pushQuestionTalker);
}

void ViewDecide::btLeftPressed(kit::View*) {
    kit::log("Action BTLeftPressed begin");
    lblBottomLeftText->setHidden(true);
    imgLeftSquareNeon->setImage(kit::Image::named("imgSquareLeftSelected"));
    pushLater(&ViewDecide::pushSessionTalker);
}

void ViewDecide::openVeilvoxiPadFromLink() {
    pushLater(&ViewDecide::pushSessionTalker);
}

void ViewDecide::pushLater(void (ViewDecide::*push)()) {
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    kit::DispatchQueue::main().asyncAfter(0.1, [weak, push] {
        // The member pointer is called on the screen only if it still exists.
        if (auto self = std::static_pointer_cast<ViewDecide>(weak.lock())) ((*self).*push)();
    });
}

void ViewDecide::pushSessionTalker() {
    pushScreen<ViewVeilvoxiPad>("viewVeilvoxiPadId");
}

void ViewDecide::pushQuestionTalker() {
    pushScreen<ViewVeilvox>("viewVeilvoxId");
}

template <typename T>
void ViewDecide::pushScreen(const std::string& identifier) {
    auto* sb = storyboard();
    auto* nav = navigationController();
    // Without an interface file or a navigation controller, nothing happens and nothing is logged.
    if (!sb || !nav) return;
    // A controller of another class casts to null and is logged, not pushed.
    auto screen = std::dynamic_pointer_cast<T>(sb->instantiateViewController(identifier));
    if (!screen) {
        kit::log("The screen " + identifier + " is not of the class this chooser expects");
        return;
    }
    nav->pushViewController(screen, true);
}

// The template is defined in this file, so it is instantiated here for the two talker classes it
// is used with.
template void ViewDecide::pushScreen<ViewVeilvoxiPad>(const std::string&);
template void ViewDecide::pushScreen<ViewVeilvox>(const std::string&);
