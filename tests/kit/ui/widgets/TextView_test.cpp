#include "kit/ui/widgets/TextView.h"

#include <string>

#include "WidgetTest.h"

namespace kit {
namespace {

using test::WidgetTest;

struct RecordingTextDelegate : TextViewDelegate {
    std::vector<std::string> calls;
    bool refuseDigits = false;
    bool shouldChangeTextInRange(TextView&, size_t, size_t, const std::string& r) override {
        calls.push_back("should:" + r);
        return !(refuseDigits && !r.empty() && std::isdigit(static_cast<unsigned char>(r[0])));
    }
    void textViewDidBeginEditing(TextView&) override { calls.push_back("begin"); }
    void textViewDidEndEditing(TextView&) override { calls.push_back("end"); }
    void textViewDidChange(TextView&) override { calls.push_back("change"); }
};

TEST_F(WidgetTest, TextViewTakesTypedTextAfterATap) {
    auto tv = place<TextView>({0, 300, 300, 120});
    RecordingTextDelegate d;
    d.refuseDigits = true;
    tv->delegate = &d;
    window->sendText("ignored before editing");
    EXPECT_EQ(tv->text(), "");

    tap({50, 350});
    EXPECT_TRUE(tv->isEditing());
    window->sendText("Is anyone ");
    window->sendText("here");
    window->sendText("7");  // refused by the delegate
    window->sendReturn();
    window->sendText("é");
    window->sendBackspace();  // removes the whole two-byte character
    EXPECT_EQ(tv->text(), "Is anyone here\n");
    EXPECT_EQ(d.calls.front(), "begin");

    tv->resign();
    EXPECT_FALSE(tv->isEditing());
    EXPECT_EQ(d.calls.back(), "end");
}

TEST_F(WidgetTest, ReadOnlyTextViewDoesNotTakeTheKeyboard) {
    auto tv = place<TextView>({0, 300, 300, 120});
    ASSERT_TRUE(tv->setProperty("editable", false));
    ASSERT_TRUE(tv->setProperty("text", "Listening voices..."));
    tap({50, 350});
    window->sendText("x");
    EXPECT_FALSE(tv->isEditing());
    EXPECT_EQ(tv->text(), "Listening voices...");
}

TEST_F(WidgetTest, LongTextMakesTheTextViewScroll) {
    auto tv = place<TextView>({0, 300, 200, 60});
    std::string longText;
    for (int i = 0; i < 30; ++i) longText += "line " + std::to_string(i) + "\n";
    tv->setText(longText);
    EXPECT_GT(tv->contentSize().height, 60);
    EXPECT_GT(tv->maximumContentOffset().y, 0);
}

}  // namespace
}  // namespace kit
