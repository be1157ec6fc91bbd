#pragma once
#include <memory>

#include "kit/ui/ViewController.h"

// The bottom sheet: the presented screen covers the lower part of the container at full width.
class PopOverPresentationController : public kit::PresentationController {
public:
    PopOverPresentationController(std::shared_ptr<kit::ViewController> presented,
                                  std::shared_ptr<kit::ViewController> presenting);
    // Share of the container's height the sheet covers.
    double popOverHeightRatio = 0.6;
    // x 0, y = H - ratio * H, full width, height ratio * H, with H the container's height.
    kit::Rect frameOfPresentedViewInContainerView() const override;
};
