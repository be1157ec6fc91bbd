#include "kit/ui/controllers/AlertController.h"

#include "../widgets/WidgetTest.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/TextField.h"

namespace kit {
namespace {

using test::WidgetTest;

// The cancel action's button is set in the semibold face, the others in the regular one.
TEST_F(WidgetTest, AlertButtonsShowTheCancelActionInTheBolderFace) {
    auto alert = std::make_shared<AlertController>("Delete?", "It cannot be undone.");
    alert->addAction({"Delete", AlertActionStyle::Destructive, nullptr});
    alert->addAction({"Cancel", AlertActionStyle::Cancel, nullptr});
    alert->loadViewIfNeeded();
    for (auto [title, weight] : {std::pair{"Cancel", FontWeight::Semibold}, std::pair{"Delete", FontWeight::Regular}}) {
        auto* button = dynamic_cast<Button*>(alert->view()->viewNamed(std::string("alertAction:") + title));
        ASSERT_NE(button, nullptr) << title;
        EXPECT_EQ(button->titleFont().weight(), weight) << title;
        EXPECT_EQ(button->titleFont().pointSize(), 17) << title;
    }
}

// Two actions share a row only when both titles fit in half the alert; a longer title stacks them
// on full-width rows so that neither title is cut.
TEST_F(WidgetTest, AlertStacksTwoActionsWhoseTitlesDoNotFitSideBySide) {
    struct Case {
        const char* first;
        const char* second;
        bool sideBySide;
    };
    for (auto c : {Case{"OK", "Cancel", true}, Case{"Don't show again", "OK", false}, Case{"Delete", "Keep", true}}) {
        auto alert = std::make_shared<AlertController>("Title", "Message");
        alert->addAction({c.first, AlertActionStyle::Default, nullptr});
        alert->addAction({c.second, AlertActionStyle::Cancel, nullptr});
        alert->loadViewIfNeeded();
        auto* box = alert->view()->viewNamed("alertBox");
        auto* a = alert->view()->viewNamed(std::string("alertAction:") + c.first);
        auto* b = alert->view()->viewNamed(std::string("alertAction:") + c.second);
        ASSERT_TRUE(box && a && b) << c.first;
        if (c.sideBySide) {
            EXPECT_EQ(a->frame().y(), b->frame().y()) << c.first;
            EXPECT_DOUBLE_EQ(a->frame().width(), box->frame().width() / 2) << c.first;
        } else {
            EXPECT_DOUBLE_EQ(a->frame().width(), box->frame().width()) << c.first;
            EXPECT_DOUBLE_EQ(b->frame().width(), box->frame().width()) << c.first;
            // Stacked: the cancel action comes last, and the box grows to hold both rows.
            EXPECT_EQ(b->frame().y(), a->frame().maxY()) << c.first;
            EXPECT_LE(b->frame().maxY(), box->frame().height()) << c.first;
        }
    }
}

// Alerts never stack: one presented in turn while another shows waits until that one has been
// answered, then shows over the same screen; the next waits behind it.
TEST_F(WidgetTest, AlertsPresentedInTurnShowOneAtATime) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    runDue();
    auto make = [](const char* title) {
        auto a = std::make_shared<AlertController>(title, "");
        a->addAction({"OK", AlertActionStyle::Default, nullptr});
        return a;
    };
    auto first = make("First"), second = make("Second"), third = make("Third");
    AlertController::presentInTurn(*root, first);
    AlertController::presentInTurn(*root, second);
    AlertController::presentInTurn(*root, third);
    advance(1);
    EXPECT_EQ(root->presentedViewController(), first.get());
    EXPECT_EQ(first->presentedViewController(), nullptr) << "nothing stacked over the first";
    EXPECT_TRUE(second->isWaiting());
    for (auto* next : {second.get(), third.get()}) {
        auto* shown = dynamic_cast<AlertController*>(root->presentedViewController());
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->tapAction("OK"));
        advance(1);
        EXPECT_EQ(root->presentedViewController(), next) << next->alertTitle();
        EXPECT_EQ(next->presentedViewController(), nullptr);
    }
    EXPECT_TRUE(third->tapAction("OK"));
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// An alert with text fields gives the first the keyboard as it opens: what is typed without a
// click lands there (a field that was being edited under the alert loses the keyboard to it).
TEST_F(WidgetTest, AlertGivesItsFirstTextFieldTheKeyboard) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto under = View::create<TextField>(Rect{0, 0, 200, 30});
    root->view()->addSubview(under);
    runDue();
    struct Case {
        const char* what;
        int fields;
        bool editingUnder;
    };
    for (auto c : {Case{"one field", 1, false}, Case{"two fields", 2, false}, Case{"over a field in use", 1, true}}) {
        SCOPED_TRACE(c.what);
        under->setText("");
        if (c.editingUnder) {
            ASSERT_TRUE(under->becomeFirstResponder());
        }
        auto alert = std::make_shared<AlertController>("Save Values", "Where do you take this measure?");
        for (int i = 0; i < c.fields; ++i) alert->addTextField();
        alert->addAction({"Cancel", AlertActionStyle::Cancel, nullptr});
        root->present(alert, true);
        advance(1);
        window->sendText("Attic");
        EXPECT_EQ(alert->textFields().front()->text(), "Attic");
        for (std::size_t i = 1; i < alert->textFields().size(); ++i) EXPECT_EQ(alert->textFields()[i]->text(), "");
        EXPECT_EQ(under->text(), "");
        ASSERT_TRUE(alert->tapAction("Cancel"));
        advance(1);
    }
}

}  // namespace
}  // namespace kit
