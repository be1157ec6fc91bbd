/*
 * Places the presented screen as a full-width sheet anchored to the container's bottom edge, sized
 * by popOverHeightRatio.
 */
#include "ui/PopOverPresentationController.h"

PopOverPresentationController::PopOverPresentationController(std::shared_ptr<kit::ViewController> presented,
                                                             std::shared_ptr<kit::ViewController> presenting)
    : kit::PresentationController(std::move(presented), std::move(presenting)) {
    popOverHeightRatio = 0.6;
}

kit::Rect PopOverPresentationController::frameOfPresentedViewInContainerView() const {
    auto* container = containerView();
    // Before a container exists, the base class's frame is used.
    if (!container) return kit::PresentationController::frameOfPresentedViewInContainerView();
    kit::Rect b = container->bounds();
    // For example, a container height of 800 with ratio 0.6 gives h = 480, and the sheet starts at
    // y = 320.
    double h = popOverHeightRatio * b.height();
    return {0, b.height() - h, b.width(), h};
}
