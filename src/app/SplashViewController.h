#pragma once
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/ImageView.h"

// The first screen: a centre image and one of two title images over the page gradient, then on
// to the tab bar by "go_to_app" (0.4 s after loading on a phone, once shown on a tablet).
class SplashViewController : public kit::ViewController {
public:
    SplashViewController();
    std::string className() const override { return "SplashViewController"; }
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    virtual void goToAppAfterDelay();

    kit::Outlet<kit::ImageView> centerImg;
    kit::Outlet<kit::ImageView> title01;
    kit::Outlet<kit::ImageView> title02;
};
