/*
 * Creates the bottom-sheet controller for each presentation and wires a presented screen to use
 * it. The presenting screen is kept only weakly.
 */
#include "ui/PopOverPresentationManager.h"

#include "ui/PopOverPresentationController.h"

PopOverPresentationManager::PopOverPresentationManager(std::shared_ptr<kit::ViewController> presented,
                                                       std::shared_ptr<kit::ViewController> presenting)
    : presentedViewController(std::move(presented)), presentingViewController(std::move(presenting)) {}

std::shared_ptr<kit::PresentationController> PopOverPresentationManager::presentationController(
    std::shared_ptr<kit::ViewController> presented, std::shared_ptr<kit::ViewController> presenting,
    kit::ViewController*) {
    // Each presentation gets a fresh controller, so ratio changes made on one sheet do not carry
    // over. The source screen is ignored.
    return std::make_shared<PopOverPresentationController>(std::move(presented), std::move(presenting));
}

void PopOverPresentationManager::attach(const std::shared_ptr<PopOverPresentationManager>& manager) {
    // A null manager, or one without a presented screen, changes nothing.
    if (!manager || !manager->presentedViewController) return;
    manager->presentedViewController->modalPresentationStyle = kit::ModalPresentationStyle::Custom;
    // The custom style set above is what makes the kit ask this delegate for the sheet controller.
    manager->presentedViewController->transitioningDelegate = manager;
}
