/*
 * Tests a search bar that passes typing and the return key from its text field to a delegate. It
 * keeps its text as an optional, so having no text differs from having an empty one. It also reads
 * its placeholder and text as interface-file properties, refusing a number for text, and dumps
 * them.
 */
#include "kit/ui/widgets/SearchBar.h"

#include "WidgetTest.h"

namespace kit {
namespace {

struct Recorder : SearchBarDelegate {
    std::vector<std::string> events;
    void searchBarTextDidBeginEditing(SearchBar&) override { events.push_back("begin"); }
    void searchBarTextDidChange(SearchBar&, const std::string& text) override { events.push_back("change " + text); }
    void searchBarSearchButtonClicked(SearchBar& bar) override {
        // value_or turns a missing text into (none), so an unset text shows up in the log.
        events.push_back("search " + bar.text().value_or("(none)"));
    }
};

using SearchBarTest = test::WidgetTest;

TEST_F(SearchBarTest, TypingAndTheSearchKeyReachTheDelegate) {
    auto bar = place<SearchBar>(Rect{0, 100, 300, 52});
    Recorder rec;
    bar->delegate = &rec;
    EXPECT_FALSE(bar->text()) << "no text until one is set or typed";
    tap(bar->textField()->convertToWindow(bar->textField()->bounds().center()));
    ASSERT_TRUE(bar->textField()->isFirstResponder());
    window->sendText("orbs");
    window->sendReturn();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"begin", "change orbs", "search orbs"}));
    EXPECT_TRUE(bar->textField()->isFirstResponder()) << "the delegate decides when editing ends";
    bar->setText(std::nullopt);
    EXPECT_FALSE(bar->text());
    bar->setText("https://example.org/");
    EXPECT_EQ(bar->text(), "https://example.org/");
}

TEST_F(SearchBarTest, InterfaceFilePropertiesAreDecodedAndDumped) {
    SearchBar bar;
    ASSERT_TRUE(bar.setProperty("placeholder", Value("Search videos")).ok());
    ASSERT_TRUE(bar.setProperty("text", Value("ghost")).ok());
    // The number is refused, and the earlier text stays, as the dump below shows.
    EXPECT_FALSE(bar.setProperty("text", Value(3.0)).ok());
    Value::Dictionary d;
    bar.describeProperties(d);
    EXPECT_EQ(d["placeholder"], Value("Search videos"));
    EXPECT_EQ(d["text"], Value("ghost"));
}

}  // namespace
}  // namespace kit
