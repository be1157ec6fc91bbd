#include "kit/ui/controllers/ActivityViewController.h"

#include "../widgets/WidgetTest.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, ShareSheetKeepsItsItemsAndReportsTheChoice) {
    ActivityViewController::history().clear();
    auto sheet = std::make_shared<ActivityViewController>(std::vector<std::string>{"/tmp/rec.m4a"});
    std::vector<std::pair<std::optional<std::string>, bool>> results;
    sheet->completionWithItemsHandler = [&](const std::optional<std::string>& type, bool done) {
        results.emplace_back(type, done);
    };
    ASSERT_EQ(ActivityViewController::history().size(), 1u);
    EXPECT_EQ(ActivityViewController::history()[0], std::vector<std::string>{"/tmp/rec.m4a"});
    sheet->complete("com.example.mail");
    sheet->cancel();  // only the first choice counts
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, "com.example.mail");
    EXPECT_TRUE(results[0].second);
}

}  // namespace
}  // namespace kit
