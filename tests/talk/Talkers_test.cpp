// The talker screens from the real interface file on the manual clock: the session talker's
// waits, words, Stop and "GB" end; the question talker's entry rules; the chooser's diagonal.
#include <gtest/gtest.h>

#include <clocale>

#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/Records.h"
#include "kit/core/Device.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/services/UserNotificationCenter.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/Button.h"
#include "talk/ViewDecide.h"
#include "talk/ViewVeilvox.h"
#include "talk/ViewVeilvoxiPad.h"
#include "ui/SettingsKeys.h"

namespace {

// Each test gets a fresh app delegate and its view context, with the notification center reset on
// both sides. TearDown releases in the reverse order of SetUp, starting with the window.
class TalkersTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit::UserNotificationCenter::current().reset();
        app = std::make_shared<AppDelegate>();
        context = app->persistentContainer().viewContext();
    }
    void TearDown() override {
        window.reset();
        kit::UserNotificationCenter::current().reset();
        context.reset();
        app.reset();
        KitTest::TearDown();
    }
    template <typename T>
    std::shared_ptr<T> show(const std::string& identifier) {
        auto sb = kit::Storyboard::load("Main");
        EXPECT_TRUE(sb.ok());
        auto screen = std::dynamic_pointer_cast<T>((*sb)->instantiateViewController(identifier));
        window = kit::Window::make();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        runDue();
        return screen;
    }
    // Counts the records of the "Words" entity in the view context; the count result is
    // dereferenced as it comes.
    std::size_t stored() { return *context->count("Words"); }

    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<kit::ManagedObjectContext> context;
    std::shared_ptr<kit::Window> window;
};

// The session's first word must not come before 20 s and must come by 38 s. Stop pressed right
// after the word cancels both the pending two-second step and the next wait.
TEST_F(TalkersTest, SessionWordsComeAfterTheirWaitAndStopWithinTwoSecondsEndsForGood) {
    auto s = show<ViewVeilvoxiPad>("viewVeilvoxiPadId");
    s->actionStart(nullptr);
    double start = kit::RunLoop::main().now();
    EXPECT_TRUE(s->btStart->isHidden());
    EXPECT_TRUE(s->topRojo->isAnimating());
    advance(19.9);
    EXPECT_EQ(stored(), 0u);
    for (int i = 0; i < 40 && stored() == 0; ++i) advance(0.5);  // every wait is 20 to 38 s
    ASSERT_EQ(stored(), 1u);
    // 38.5 is the longest wait, 38 s, plus one 0.5 s step of the loop above.
    EXPECT_LE(kit::RunLoop::main().now() - start, 38.5);
    EXPECT_DOUBLE_EQ(s->textHere->alpha(), 1);  // the model value; the fade runs on the layer
    loadWords(*context);
    ASSERT_EQ(wordsList.size(), 1u);
    EXPECT_EQ(s->textHere->text().rfind(*wordsList[0].word(), 0), 0u);  // shown with its mark, stored without
    s->actionStop(nullptr);                                             // within the two seconds after the word
    advance(120);  // neither the two-second step nor any wait follows
    EXPECT_EQ(stored(), 1u);
    EXPECT_FALSE(s->btStart->isHidden());
    EXPECT_FALSE(s->topRojo->isAnimating());
}

// 9 × 40.5 = 364.5 s leaves room for nine words: each needs at most a 38 s wait plus the
// two-second step, 40 s. The session then stops by itself, and its counter is back at 0 even
// though the console line reads 8.
TEST_F(TalkersTest, SessionInGreatBritainEndsTwoSecondsAfterTheNinthWord) {
    kit::UserDefaults::standard().setString(SettingsKey::savedCountry, "GB");
    auto s = show<ViewVeilvoxiPad>("viewVeilvoxiPadId");
    s->actionStart(nullptr);
    advance(9 * 40.5);
    EXPECT_EQ(stored(), 9u);
    EXPECT_FALSE(s->btStart->isHidden());
    EXPECT_EQ(s->countTimes, 0);
    EXPECT_TRUE(consoleHas("Stopped due 8 times"));
    advance(200);
    EXPECT_EQ(stored(), 9u);
}

// Once the window and the test's pointer are dropped, nothing else holds the screen, so pending
// waits cannot keep it alive. 100 s later no word has been stored.
TEST_F(TalkersTest, ALeftScreenDoesNothingMore) {
    auto s = show<ViewVeilvoxiPad>("viewVeilvoxiPadId");
    s->actionStart(nullptr);
    window.reset();
    std::weak_ptr<ViewVeilvoxiPad> gone = s;
    s.reset();
    EXPECT_TRUE(gone.expired());
    advance(100);
    EXPECT_EQ(stored(), 0u);
}

// "Start question" and "Stop" keep a margin inside their buttons on the phone and the tablet.
TEST_F(TalkersTest, QuestionButtonTitlesFitTheirButtons) {
    for (const char* file : {"Main", "Main_iPad"}) {
        // The idiom is set to match each storyboard before it is loaded and measured.
        kit::Device::current().idiom = std::string(file) == "Main" ? kit::Idiom::Phone : kit::Idiom::Pad;
        auto sb = kit::Storyboard::load(file);
        ASSERT_TRUE(sb.ok()) << sb.error().description;
        auto screen = (*sb)->instantiateViewController("viewVeilvoxId");
        ASSERT_TRUE(screen);
        for (const char* name : {"btStart", "btStop"}) {
            auto* button = dynamic_cast<kit::Button*>(screen->view()->viewNamed(name));
            ASSERT_NE(button, nullptr) << name;
            const double title = kit::measureText(button->currentTitle(), button->titleFont()).width;
            // Leaves a 12-point margin on each side of the measured title.
            EXPECT_LE(title + 2 * 12, button->bounds().width()) << file << " " << button->currentTitle();
        }
    }
}

// Each case sets the text and color, builds the edit a text view would send, and asks the
// delegate. A prompt-mode edit inserts at 0. Other edits append at the end, and an empty
// replacement deletes the last byte. If the edit is allowed, it is applied to the text as it
// stands after the call, because the delegate may have changed it.
TEST_F(TalkersTest, QuestionEntryRules) {
    auto q = show<ViewVeilvox>("viewVeilvoxId");
    auto& tv = *q->questionHere;
    const std::string ninetySix(96, 'a');
    std::string emoji;
    for (int i = 0; i < 96; ++i) emoji += "\U0001F47B";
    struct Case {
        std::string before;
        bool prompt;  // the light-gray prompt is shown
        std::string replacement;
        bool allowed;
        std::string after;  // the text once the change is applied (when allowed)
    };
    // A newline is refused. Deleting the last character is refused, but the prompt comes back.
    // Typing over the prompt gives only the typed text, so the delegate clears the prompt first.
    // 95 + 1 characters pass and 96 + 1 do not. A ghost emoji is 4 UTF-8 bytes, so 95 of them plus
    // one more are allowed: the limit counts characters, not bytes. 5 + 92 = 97 is refused.
    const Case cases[] = {
        {"Is anyone", false, "\n", false, "Is anyone"},
        {"a", false, "", false, "Write your question"},
        {"Write your question", true, "H", true, "H"},
        {"Write your question", true, std::string(80, 'x'), true, std::string(80, 'x')},
        {std::string(95, 'a'), false, "b", true, std::string(95, 'a') + "b"},
        {ninetySix, false, "b", false, ninetySix},
        {emoji.substr(0, emoji.size() - 4), false, "\U0001F47B", true, emoji},
        {"short", false, std::string(92, 'p'), false, "short"},
    };
    for (const auto& c : cases) {
        tv.setText(c.before);
        tv.setTextColor(c.prompt ? kit::Color::lightGray() : kit::Color::whiteColor());
        size_t at = c.prompt ? 0 : c.before.size();
        size_t len = c.replacement.empty() ? std::min<size_t>(1, c.before.size()) : 0;
        if (c.replacement.empty()) at = c.before.size() - len;
        bool allowed = q->shouldChangeTextInRange(tv, at, len, c.replacement);
        EXPECT_EQ(allowed, c.allowed) << c.before << " + " << c.replacement;
        std::string text = tv.text();
        // Both positions are clamped because the delegate may have shortened the text, as when it
        // clears the prompt.
        if (allowed) text.replace(std::min(at, text.size()), std::min(len, text.size()), c.replacement);
        EXPECT_EQ(text, c.after) << c.before << " + " << c.replacement;
    }
}

// By 39 s one question has been asked, and its record joins the prompt, " Answer:" and the answer.
// Stop offers the analysis question and hides Start. Answering No clears the questions and shows
// the session-ended prompt.
TEST_F(TalkersTest, QuestionAnswerIsStoredWithItsQuestionAndStopAsksForAnalysis) {
    auto q = show<ViewVeilvox>("viewVeilvoxId");
    q->actionStart(nullptr);
    advance(39);
    ASSERT_EQ(q->paramQuestions.size(), 1u);
    EXPECT_EQ(q->paramQuestions[0], std::string(ViewVeilvox::kFirstPrompt));
    loadWords(*context);
    ASSERT_EQ(wordsList.size(), 1u);
    EXPECT_EQ(*wordsList[0].word(), std::string(ViewVeilvox::kFirstPrompt) + " Answer:" + q->paramAnswer[0]);
    q->actionStop(nullptr);
    EXPECT_FALSE(q->lblQuestionAI->isHidden());
    EXPECT_TRUE(q->btStart->isHidden());
    q->actionAnswerNoToAI(nullptr);
    EXPECT_TRUE(q->paramQuestions.empty());
    EXPECT_EQ(q->questionHere->text(), std::string(ViewVeilvox::kSessionEndedPrompt));
}

// The German locale writes decimals with a comma, so getting points shows the formatting ignores
// LC_NUMERIC. The values match the point diagonal over the third argument: sqrt(375² + 667²) ≈
// 765.2, and 765.2 / 163 ≈ 4.69, shown as "4.7". The saved locale is restored at the end.
TEST(ChooserDiagonal, IsFormattedWithAPointUnderEveryLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(ViewDecide::diagonalText(375, 667, 163), "4.7");
    EXPECT_EQ(ViewDecide::diagonalText(390, 844, 163), "5.7");
    EXPECT_EQ(ViewDecide::diagonalText(430, 932, 163), "6.3");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
