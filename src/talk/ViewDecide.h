#pragma once
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"

// The talker tab's first screen: two squares, the session talker on the left and the question
// talker on the right, both pushed on the tab's navigation controller. Link routing asks it to
// open the left-hand talker.
class ViewDecide : public kit::ViewController {
public:
    ViewDecide();
    std::string className() const override { return "ViewDecide"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void btRightPressed(kit::View* sender);
    void btLeftPressed(kit::View* sender);
    // Called by the scene delegate when a link arrives: pushes the session talker 0.1 s later.
    void openVeilvoxiPadFromLink();
    // Instantiates the screen with `identifier` from this screen's interface file as a `T` and
    // pushes it, animated, on the navigation controller (nothing without one).
    template <typename T>
    void pushScreen(const std::string& identifier);

    std::string mySizeScr;
    kit::Outlet<kit::Button> buttonRight, buttonLeft;
    kit::Outlet<kit::ImageView> leftNeonArrow, rightNeonArrow, imgRightSquareNeon, imgPencil;
    kit::Outlet<kit::Label> lblBottomRightText, lblChooseGreen;
    kit::Outlet<kit::ImageView> imgLeftSquareNeon;
    kit::Outlet<kit::Label> lblBottomLeftText;
    kit::Outlet<kit::ImageView> title01, title02;

    // The screen's diagonal in inches as the layout reads it ("5.7"), for a screen of w x h
    // points at `ppi` points per inch; the same text under every locale.
    static std::string diagonalText(double w, double h, double ppi);

private:
    void layoutForScreenSize();
    void pushLater(void (ViewDecide::*push)());
    void pushSessionTalker();
    void pushQuestionTalker();
    bool m_arrowConstraintsAdded = false;
};
