#pragma once
#include <memory>

#include "kit/ui/ViewController.h"

// Transitioning delegate of the bottom sheet. The presenting screen makes it with both screens,
// keeps it for as long as the sheet may show, sets the presented screen's style to custom and
// makes this its transitioning delegate (`attach` does the last two).
class PopOverPresentationManager : public kit::TransitioningDelegate {
public:
    PopOverPresentationManager(std::shared_ptr<kit::ViewController> presentedViewController,
                               std::shared_ptr<kit::ViewController> presentingViewController);
    std::shared_ptr<kit::ViewController> presentedViewController;
    // Held weakly: the presenting screen keeps the manager, so a strong pointer back would keep
    // both (and the sheet) alive for good.
    std::weak_ptr<kit::ViewController> presentingViewController;

    // A new sheet controller for the given screens; the source is not used.
    std::shared_ptr<kit::PresentationController> presentationController(std::shared_ptr<kit::ViewController> presented,
                                                                        std::shared_ptr<kit::ViewController> presenting,
                                                                        kit::ViewController* source) override;
    // Custom presentation style on the manager's presented screen, with the manager as its
    // (weakly held) transitioning delegate.
    static void attach(const std::shared_ptr<PopOverPresentationManager>& manager);
};
