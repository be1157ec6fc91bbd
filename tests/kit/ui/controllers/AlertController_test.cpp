#include "kit/ui/controllers/AlertController.h"

#include "../widgets/WidgetTest.h"
#include "kit/ui/widgets/Button.h"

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

}  // namespace
}  // namespace kit
