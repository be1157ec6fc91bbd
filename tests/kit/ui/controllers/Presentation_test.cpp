// Presenting and dismissing while the last presentation or dismissal still moves.
#include <memory>

#include "../widgets/WidgetTest.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

class PresentationTest : public test::WidgetTest {
protected:
    std::shared_ptr<ViewController> showRoot() {
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        runDue();
        return root;
    }
    // The root is the screen in the window again: shown, appeared and taking the touches.
    void expectRootBack(ViewController& root, ViewController& gone) {
        EXPECT_EQ(root.presentedViewController(), nullptr);
        EXPECT_FALSE(root.view()->isHidden());
        EXPECT_TRUE(root.isVisible());
        EXPECT_EQ(gone.view()->window(), nullptr);
        EXPECT_FALSE(gone.isVisible());
        View* hit = window->hitTest(window->bounds().center());
        EXPECT_TRUE(hit && (hit == root.view().get() || hit->isDescendantOf(root.view().get())));
    }
};

TEST_F(PresentationTest, AFullScreenDismissedWhileItComesInLeavesThePresenterShowing) {
    auto root = showRoot();
    auto sheet = std::make_shared<ViewController>();
    sheet->modalPresentationStyle = ModalPresentationStyle::FullScreen;
    root->present(sheet, true);
    advance(0.1);
    sheet->dismiss(true);
    advance(2);
    expectRootBack(*root, *sheet);
}

TEST_F(PresentationTest, APresentWhileTheLastScreenLeavesIsRefusedAndTheLeaveEnds) {
    auto root = showRoot();
    auto first = std::make_shared<ViewController>();
    first->modalPresentationStyle = ModalPresentationStyle::FullScreen;
    root->present(first, true);
    advance(1);
    first->dismiss(true);
    advance(0.1);
    auto second = std::make_shared<ViewController>();
    second->modalPresentationStyle = ModalPresentationStyle::FullScreen;
    root->present(second, true);
    advance(2);
    expectRootBack(*root, *first);
    EXPECT_EQ(second->view()->window(), nullptr);
    // Once the leave has ended, the same present goes through.
    root->present(second, true);
    advance(1);
    EXPECT_EQ(root->presentedViewController(), second.get());
    EXPECT_EQ(second->view()->window(), window.get());
    EXPECT_TRUE(second->isVisible());
}

}  // namespace
}  // namespace kit
