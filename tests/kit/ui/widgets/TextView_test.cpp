/*
 * Tests a text view that takes keyboard input only after a tap starts editing, and asks its
 * delegate before each change. Backspace removes whole UTF-8 characters, and a view that is not
 * editable ignores input. Long text makes the content scrollable. Very long text is stored in
 * full, but only a prefix capped at kMaxLaidOutBytes is laid out, ending in a note of how many
 * characters were left out.
 */
#include "kit/ui/widgets/TextView.h"

#include <string>
#include <vector>

#include "WidgetTest.h"

namespace kit {
namespace {

using test::WidgetTest;

// Logs every delegate call; with refuseDigits set it refuses any replacement whose first byte is a
// digit.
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
    // Nothing was tapped yet, so the view is not editing and the typed text is dropped.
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

// A reply of megabytes is kept whole but only its first kMaxLaidOutBytes are laid out and drawn,
// cut between characters (between words where one ends near the cut), with a closing line.
TEST_F(WidgetTest, HugeTextsAreKeptWholeButLaidOutOnlyUpToTheCap) {
    constexpr size_t kCap = TextView::kMaxLaidOutBytes;
    auto utf8Valid = [](const std::string& s) {
        for (size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
            // 11110xxx four; any other lead, such as a continuation byte, fails the check.
            const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + n > s.size()) return false;
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            i += n;
        }
        return true;
    };
    // Plain ASCII text of exactly the given size, with blanks between words, cut mid-sentence if
    // need be.
    auto words = [](size_t bytes) {
        std::string t;
        while (t.size() < bytes) t += "The Tower speaks of change. ";
        return t.substr(0, bytes);
    };
    struct Case {
        const char* name;
        std::string text;
        size_t keptBytes;  // the part laid out before the note; 0: laid out whole
        size_t moreCharacters;
    };
    // One ASCII byte comes first, so every two-byte é starts at an odd offset.
    std::string accents = "a";
    while (accents.size() < kCap + 11) accents += "é";  // two bytes each: the cap falls inside one
    std::string oneWord(kCap + 100, 'x');
    // In the accented case the cap splits a character, so kCap - 1 bytes are kept and each
    // remaining two bytes is one more character; the long word has no blank, so it is cut exactly
    // at the cap.
    std::vector<Case> cases{
        {"at the cap", words(kCap), 0, 0},
        {"accented, no blanks", accents, kCap - 1, (accents.size() - (kCap - 1)) / 2},
        {"one long word", oneWord, kCap, 100},
        {"seven megabytes", words(7u << 20), 0, 0},
    };
    // Between words: the last blank before the cap.
    cases.back().keptBytes = cases.back().text.find_last_of(' ', kCap);
    // All ASCII, so the bytes after the cut equal the characters left out.
    cases.back().moreCharacters = cases.back().text.size() - cases.back().keptBytes;
    auto tv = place<TextView>({0, 0, 300, 200});
    tv->setText(words(kCap));
    // Height of a text exactly at the cap, which a shortened text with its note should stay close
    // to.
    const double capHeight = tv->contentSize().height;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tv->setText(c.text);
        EXPECT_EQ(tv->text().size(), c.text.size());  // nothing stored is lost
        const std::string& shown = tv->laidOutText();
        EXPECT_TRUE(utf8Valid(shown));
        if (c.keptBytes == 0) {
            EXPECT_EQ(shown.size(), c.text.size());
            continue;
        }
        EXPECT_EQ(shown.compare(0, c.keptBytes, c.text, 0, c.keptBytes), 0);
        EXPECT_EQ(shown.substr(c.keptBytes),
                  "\n\n[… " + std::to_string(c.moreCharacters) + " more characters not shown]");
        EXPECT_LT(tv->contentSize().height, capHeight * 1.2);  // what is measured is the shortened text
    }
    // A short text set afterwards is laid out whole, with no note left over.
    tv->setText("short again");
    EXPECT_EQ(tv->laidOutText(), "short again");
}

}  // namespace
}  // namespace kit
