// The reading screens from the real interface file, on the manual clock, against a loopback
// chat server that answers when the test says so.
#include <optional>
#include <set>

#include "FakeChatServer.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/controllers/TabBarController.h"
#include "kit/ui/widgets/Button.h"
#include "readings/AlertViewMore.h"
#include "readings/CardDescriptionViewController.h"
#include "readings/CardScreenConstants.h"
#include "readings/ChatRecords.h"
#include "readings/ExploreSessionAI.h"
#include "readings/ExploreSessionAITarot.h"
#include "readings/MainCardReading.h"
#include "readings/ShowCardViewController.h"
#include "ui/SettingsKeys.h"

using readings_test::FakeChatServer;

namespace {

// Each test gets a new app delegate, a fake chat server configured as the chat service, and the
// Main storyboard, from which screens are built as the app builds them.
class ReadingScreensTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        app = std::make_shared<AppDelegate>();
        fake.emplace();
        fake->configure();
        auto sb = kit::Storyboard::load("Main");
        ASSERT_TRUE(sb.ok()) << sb.error().description;
        storyboard = *sb;
    }
    void TearDown() override {
        // The window goes first so its screens are released, then the server, which releases held
        // replies; background work is then allowed to finish before the app delegate is dropped.
        window.reset();
        fake.reset();
        kit::RunLoop::main().runUntil([] { return kit::DispatchQueue::backgroundWorkInFlight() == 0; }, 10);
        app.reset();
        KitTest::TearDown();
    }
    template <typename T>
    std::shared_ptr<T> make(const std::string& identifier) {
        // dynamic_pointer_cast gives null when the identifier names another screen type; the
        // EXPECT reports the identifier and the null pointer is handed back for the caller's
        // assertion.
        auto vc = std::dynamic_pointer_cast<T>(storyboard->instantiateViewController(identifier));
        EXPECT_TRUE(vc) << identifier;
        return vc;
    }
    void show(const std::shared_ptr<kit::ViewController>& vc) {
        // A new window replaces the previous one and with it the screen it showed; runDue then
        // runs what is already due on the manual clock so the screen's appearance steps happen.
        window = kit::Window::make();
        window->setRootViewController(vc);
        window->makeKeyAndVisible();
        runDue();
    }
    // Waits (in real time) for the exchange in flight to come back and its steps to run.
    void settle() {
        kit::RunLoop::main().runUntil([] { return kit::DispatchQueue::backgroundWorkInFlight() == 0; }, 10);
        // Run twice so steps queued by the first pass also run.
        runDue();
        runDue();
    }
    std::shared_ptr<kit::ViewController> presented(kit::ViewController& vc) { return vc.presentedRef(); }

    std::shared_ptr<AppDelegate> app;
    std::optional<FakeChatServer> fake;
    std::shared_ptr<kit::Storyboard> storyboard;
    std::shared_ptr<kit::Window> window;
};

// ---- Session analysis ----

TEST_F(ReadingScreensTest, AnalysisPromptPairsQuestionsWithAnswers) {
    // The prompt is the fixed 222-character instruction followed by one "Question:...
    // Response:..." piece per pair. When the lists differ in length only as many pairs as the
    // shorter list holds are written, and empty lists give the instruction alone.
    auto vc = std::make_shared<ExploreSessionAI>();
    const std::string instruction = ExploreSessionAI::kInstruction;
    EXPECT_EQ(instruction.size(), 222u);
    struct Case {
        std::vector<std::string> q, a;
        std::string pairs;
    } cases[] = {
        {{}, {}, ""},
        {{"Who's there?"}, {"ME"}, "Question:'Who's there?' Response: 'ME' "},
        {{"A", "B"}, {"x", "y"}, "Question:'A' Response: 'x' Question:'B' Response: 'y' "},
        {{"A", "B"}, {"x"}, "Question:'A' Response: 'x' "},
        {{"A"}, {"x", "y"}, "Question:'A' Response: 'x' "},
    };
    for (const auto& c : cases) {
        vc->paramQuestions = c.q;
        vc->paramAnswer = c.a;
        EXPECT_EQ(vc->analysisPrompt(), instruction + c.pairs);
    }
}

TEST_F(ReadingScreensTest, AnalysisRunsItsOverlayStepsAndShowsTheReply) {
    struct Case {
        double replyAfter;  // seconds on the manual clock before the server answers
        std::string labelAtReply;
    } cases[] = {{1.0, "Analyzing session..."}, {3.0, "Analyzing context..."}, {5.0, "Analyzing grammar..."}};
    // The overlay label steps through its texts on the manual clock: still the first text after 1
    // second, the second after 3, the third after 5. When the reply arrives the text view shows
    // the heading and the reply and the overlay hides; later timed steps must not bring it back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replyAfter);
        fake->hold();
        fake->answer("A calm presence.");
        auto vc = make<ExploreSessionAI>("ExploreSessionAI");
        vc->paramQuestions = {"Is anyone here?"};
        vc->paramAnswer = {"YES"};
        // Cleared before showing so the check below proves that showing the screen sets it.
        app->comingFromAIScreen = false;
        show(vc);
        EXPECT_TRUE(app->comingFromAIScreen);
        EXPECT_EQ(vc->myTextView->text(), ExploreSessionAI::kProgressText);
        ASSERT_TRUE(vc->myHud);
        EXPECT_FALSE(vc->myHud->userInteractionEnabled);
        EXPECT_EQ(vc->myHud->detailsLabelText, "Please wait");
        // The reply is held at the server while time advances, so the label is read at the moment
        // the answer is released.
        advance(c.replyAfter);
        EXPECT_EQ(vc->myHud->labelText, c.labelAtReply);
        EXPECT_TRUE(vc->myHud->isShowing());
        fake->release();
        settle();
        EXPECT_EQ(vc->myTextView->text(), std::string(ExploreSessionAI::kHeading) + "A calm presence.");
        EXPECT_FALSE(vc->myHud->isShowing());
        advance(5);
        EXPECT_FALSE(vc->myHud->isShowing());  // later steps change the hidden overlay only
        EXPECT_TRUE(consoleHas("A calm presence."));
        EXPECT_TRUE(consoleHas("Num de questions are 1"));
    }
    // Only the last pass's request is decoded; its final message is the prompt built from the one
    // question and answer.
    auto sent = ::decodeRequest(fake->last().body);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent->messages.back().content,
              std::string(ExploreSessionAI::kInstruction) + "Question:'Is anyone here?' Response: 'YES' ");
}

TEST_F(ReadingScreensTest, FailedAnalysisSaysSoAndDropsTheOverlay) {
    // After a 500 the overlay is hidden and the text view frames the error text between a fixed
    // first and last line.
    fake->reply(500, "");
    auto vc = make<ExploreSessionAI>("ExploreSessionAI");
    show(vc);
    settle();
    EXPECT_TRUE(consoleHas("Bad Response: 500"));
    EXPECT_FALSE(vc->myHud->isShowing());
    EXPECT_EQ(vc->myTextView->text(), "The analysis could not be done.\nBad Response: 500\nPlease, try again later.");
}

// The title is written once: by the navigation bar when the screen is pushed, by the screen's
// own label when it stands alone.
TEST_F(ReadingScreensTest, AnalysisTitleIsDrawnOnce) {
    // One answer serves both passes, since the server repeats it.
    fake->answer("A calm presence.");
    for (bool pushed : {true, false}) {
        SCOPED_TRACE(pushed ? "pushed" : "alone");
        auto vc = make<ExploreSessionAI>("ExploreSessionAI");
        if (pushed)
            show(std::make_shared<kit::NavigationController>(vc));
        else
            show(vc);
        auto* label = vc->view()->viewNamed("sessionAnalysisTitle");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->isHidden(), pushed);
        if (pushed) {
            EXPECT_EQ(vc->navigationItem().title, "Session analysis");
        }
        // Lets each pass's exchange finish before the next screen is made.
        settle();
    }
}

// ---- Tarot interpretation ----

TEST_F(ReadingScreensTest, TarotPromptFollowsTheSlotsAndTheCountry) {
    auto vc = std::make_shared<ExploreSessionAITarot>();
    const std::string closing = ExploreSessionAITarot::kClosing;
    // The lengths pin the fixed texts, so a change to any of them shows up here.
    EXPECT_EQ(std::string(ExploreSessionAITarot::kOpening).size(), 80u);
    EXPECT_EQ(std::string(ExploreSessionAITarot::kLanguage).size(), 105u);
    EXPECT_EQ(closing.size(), 118u);
    EXPECT_EQ(std::string(ExploreSessionAITarot::kPyramidOpening).size(), 207u);
    // For a three-card spread (kind 1) tags 2001, 2002 and 2003 are the left, center and right
    // slots whatever order the cards were picked in: R, L, C picked into 2003, 2001, 2002 come out
    // as left L, center C, right R. For the pyramid (kind 2) 2001 is the top, 2002 and 2003 the
    // middle row, 2004 to 2006 the base; the pyramid prompt leaves the question out. A wrong
    // number of names or tags, or another kind, gives an empty prompt.
    struct Case {
        std::int64_t kind;
        std::vector<std::string> names;
        std::vector<std::int64_t> tags;
        std::string question, country, expected, line;
    } cases[] = {
        {1,
         {"R", "L", "C"},
         {2003, 2001, 2002},
         "Q?",
         "FR",
         std::string(ExploreSessionAITarot::kOpening) + "Q?" + ExploreSessionAITarot::kLanguage + "FR" + closing +
             "The first card (left) is L, the second card (center) is  C, and the third card (right) is R",
         "* * * The country is FR * * *"},
        {1,
         {"R", "L", "C"},
         {2003, 2001, 2002},
         "",
         "",
         std::string(ExploreSessionAITarot::kOpening) + ExploreSessionAITarot::kLanguage + closing +
             "The first card (left) is L, the second card (center) is  C, and the third card (right) is R",
         "* * * The country is  * * *"},
        {1,
         {"A", "B", "C"},
         {2001, 2005, 2006},
         "Q",
         "US",
         std::string(ExploreSessionAITarot::kOpening) + "Q" + ExploreSessionAITarot::kLanguage + "US" + closing +
             "The first card (left) is A, the second card (center) is  C, and the third card (right) is C",
         "Voy a añadir C. Está en el tag 2005"},
        {2,
         {"b3", "t", "b1", "m2", "m1", "b2"},
         {2006, 2001, 2004, 2003, 2002, 2005},
         "",
         "ES",
         std::string(ExploreSessionAITarot::kPyramidOpening) + "ES" + closing +
             "The top card is t, the second row (from left to right) is  m1, and  m2 .The base row (from left to "
             "right) is b1, b2, b3",
         "Voy a añadir t. Está en el tag 2006"},
        {1, {"A", "B"}, {2001, 2002}, "Q", "US", "", "Error: Distinto de 3 en nameCardList. There are 2 cards"},
        {2,
         {"A", "B", "C", "D", "E"},
         {2001, 2002, 2003, 2004, 2005},
         "",
         "US",
         "",
         "Error: Distinto de 6 en nameCardList."},
        {1, {"A", "B", "C"}, {2001, 2002}, "Q", "US", "", "Error: Distinto de 3 en nameCardList. There are 2 cards"},
        {3, {"A", "B", "C"}, {2001, 2002, 2003}, "Q", "US", "", "* * * The country is US * * *"},
    };
    // The console is cleared on each pass so the expected line must come from that call; with no
    // saved country the country is written as empty text.
    for (const auto& c : cases) {
        kit::Console::shared().clear();
        vc->tipoTirada = c.kind;
        vc->selectedName = c.names;
        vc->selectedTag = c.tags;
        vc->textQuestion = c.question;
        if (c.country.empty())
            kit::UserDefaults::standard().remove(SettingsKey::savedCountry);
        else
            kit::UserDefaults::standard().set(SettingsKey::savedCountry, c.country);
        EXPECT_EQ(vc->tarotPrompt(), c.expected) << c.kind << " " << c.names.size();
        EXPECT_TRUE(consoleHas(c.line)) << c.line;
    }
}

TEST_F(ReadingScreensTest, InterpretationShowsTheReplyWhileTheOverlayRunsFourSeconds) {
    // The overlay runs its own four seconds whatever the reply does: its label moves on by 1.6
    // seconds, the reply is shown as soon as it arrives followed by a newline and three lines
    // holding a space, and the overlay is still up for a reply at 1 second but already gone for
    // one at 5.
    for (double replyAfter : {1.0, 5.0}) {
        SCOPED_TRACE(replyAfter);
        fake->hold();
        fake->answer("Patience.");
        auto vc = make<ExploreSessionAITarot>("ExploreSessionAITarot-ID");
        vc->selectedName = {"A", "B", "C"};
        vc->selectedTag = {2001, 2002, 2003};
        vc->textQuestion = "Q";
        show(vc);
        EXPECT_TRUE(app->comingFromAIScreen);
        EXPECT_EQ(vc->myTextView->text(), ExploreSessionAITarot::kProgressText);
        EXPECT_EQ(vc->myHud->labelText, "Analyzing session...");
        advance(1.6);
        EXPECT_EQ(vc->myHud->labelText, "Analyzing context...");
        // Moves the clock on to replyAfter, so the server answers at 1 or at 5 seconds.
        advance(replyAfter - 1.6);
        fake->release();
        settle();
        EXPECT_EQ(vc->myTextView->text(), "Patience.\n \n \n \n");
        EXPECT_EQ(vc->myHud->isShowing(), replyAfter < 4);
        advance(4);
        EXPECT_FALSE(vc->myHud->isShowing());
    }
}

TEST_F(ReadingScreensTest, IncompleteSpreadShowsTheProblemAndSendsNothing) {
    // With two cards for a three-card spread the screen shows kProblemText, keeps the overlay down
    // and sends no request.
    auto vc = make<ExploreSessionAITarot>("ExploreSessionAITarot-ID");
    vc->selectedName = {"A", "B"};
    vc->selectedTag = {2001, 2002};
    show(vc);
    settle();
    EXPECT_EQ(vc->myTextView->text(), ExploreSessionAITarot::kProblemText);
    EXPECT_EQ(std::string(ExploreSessionAITarot::kProblemText).size(), 47u);
    EXPECT_FALSE(vc->myHud->isShowing());
    EXPECT_EQ(fake->requestCount(), 0);
}

TEST_F(ReadingScreensTest, FailedInterpretationSaysSoAndLetsTheSpreadSendAgain) {
    // A 401 with an error envelope calls onRequestFailed exactly once, logs the error with the
    // server's message as an indented continuation line, and shows a failure text that includes
    // that message.
    fake->reply(401, R"({"error":{"message":"Invalid key"}})");
    auto vc = make<ExploreSessionAITarot>("ExploreSessionAITarot-ID");
    vc->selectedName = {"A", "B", "C"};
    vc->selectedTag = {2001, 2002, 2003};
    int failures = 0;
    vc->onRequestFailed = [&] { ++failures; };
    show(vc);
    settle();
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(consoleHas("Error al enviar el mensaje: Bad Response: 401\n  | Invalid key"));
    EXPECT_TRUE(
        consoleHas("Function sendRequest. Error desconocido: Bad Response: 401\n  | Invalid key (ChatGPTAPI 0)"));
    EXPECT_EQ(vc->myTextView->text(),
              "The interpretation could not be done.\nBad Response: 401\nInvalid key\nPlease, try again later.");

    // With the server gone the transport's code is written.
    fake.reset();
    auto again = make<ExploreSessionAITarot>("ExploreSessionAITarot-ID");
    again->selectedName = {"A", "B", "C"};
    again->selectedTag = {2001, 2002, 2003};
    show(again);
    settle();
    // The transport error is logged as its number; the overlay still ends on its own schedule four
    // seconds on.
    EXPECT_TRUE(consoleHas("Function sendRequest. URL error: -1004"));
    advance(4);
    EXPECT_FALSE(again->myHud->isShowing());
}

TEST_F(ReadingScreensTest, ReplyToAClosedInterpretationIsDropped) {
    // The window and the pending timed steps are the screen's only strong owners here; once both
    // let go the screen is freed, and it stays freed after the held reply is released and handled,
    // so the request in flight keeps no strong reference to it.
    fake->hold();
    fake->answer("late");
    std::weak_ptr<ExploreSessionAITarot> weak;
    {
        auto vc = make<ExploreSessionAITarot>("ExploreSessionAITarot-ID");
        vc->selectedName = {"A", "B", "C"};
        vc->selectedTag = {2001, 2002, 2003};
        weak = vc;
        show(vc);
        window.reset();
    }
    advance(4.5);  // the timed steps let go of the screen
    EXPECT_TRUE(weak.expired());
    fake->release();
    settle();
    EXPECT_TRUE(weak.expired());
}

// ---- Spread ----

class SpreadTest : public ReadingScreensTest {
protected:
    // Builds a spread with `rows` made-up card rows in detailArray, all using one face image; kind
    // 1 gets array {3} and the others {1, 2, 3}, as the entry screen passes them in
    // EntryScreenOpensBothReadingsAndClosesWithThePopUp.
    std::shared_ptr<ShowCardViewController> spread(std::int64_t kind, size_t rows) {
        auto vc = make<ShowCardViewController>("ShowCardViewController");
        vc->tipoTirada = kind;
        vc->array = kind == 1 ? std::vector<std::int64_t>{3} : std::vector<std::int64_t>{1, 2, 3};
        vc->isToday = true;
        for (size_t i = 0; i < rows; ++i)
            vc->detailArray.push_back({{"CARD_ID", std::to_string(i)},
                                       {"CARD_NAME", "Card " + std::to_string(i)},
                                       {"CARD_IMAGE", "card_00_fool"}});
        show(vc);
        return vc;
    }
    // Slots are buttons found by tag, from 2001 upward: three for kind 1, six for kind 2.
    kit::Button* slot(ShowCardViewController& vc, int tag) {
        return dynamic_cast<kit::Button*>(vc.view()->viewWithTag(tag));
    }
    // Taps a slot, which must open the carousel, picks an item, and advances 2 seconds so the
    // pick's reveal finishes.
    void pick(ShowCardViewController& vc, int tag, int item = 0) {
        vc.onClickCards(slot(vc, tag));
        ASSERT_FALSE(vc.carousel->isHidden());
        vc.didSelectItem(*vc.carousel, item);
        advance(2);
    }
    // A question counts only in white; grey marks the placeholder, as QuestionRules shows.
    void ask(ShowCardViewController& vc, const std::string& q) {
        vc.questionHere->setText(q);
        vc.questionHere->setTextColor(kit::Color::whiteColor());
    }
};

// Three slots of 116 points with gaps of 10 sit at x = 10, 136 and 262, the last ending at 378, so
// 10 points remain on each side of the 388-wide parent; the 150-wide button is centred at (388 -
// 150) / 2 = 119. Six cards push the button down to 652, make the parent 1354 high and hide the
// question field.
TEST_F(SpreadTest, LayoutFollowsTheWorkedExample) {
    auto one = spread(1, 3);
    EXPECT_EQ(one->parentView->frame(), (kit::Rect{1, 0, 388, 988}));
    EXPECT_EQ(slot(*one, 2001)->frame(), (kit::Rect{10, 0, 116, 174}));
    EXPECT_EQ(slot(*one, 2003)->frame(), (kit::Rect{262, 0, 116, 174}));
    EXPECT_EQ(one->btnRead->frame(), (kit::Rect{119, 469, 150, 50}));
    EXPECT_EQ(one->questionHere->text(), ShowCardViewController::kQuestionPrompt);
    EXPECT_FALSE(one->questionHere->isHidden());
    auto two = spread(2, 6);
    EXPECT_EQ(two->btnRead->frame(), (kit::Rect{119, 652, 150, 50}));
    EXPECT_EQ(two->parentView->frame().height(), 1354);
    EXPECT_TRUE(two->questionHere->isHidden());
    EXPECT_TRUE(slot(*two, 2006));
}

TEST_F(SpreadTest, RevealsRowsInOrderIntoTheTappedSlotsAndHandsOver) {
    // Rows are taken from detailArray in pick order, whichever carousel item is chosen: the first
    // pick, into 2003, reveals row 0. Once all three slots are revealed the spread is open, its
    // state is saved to user defaults (a ten-character TODAY string and three DailyData entries),
    // and the read button is fully opaque.
    auto vc = spread(1, 3);
    ask(*vc, "Will it rain?");
    pick(*vc, 2003, 5);
    pick(*vc, 2001, 40);
    // Reading with a slot still face down only logs; nothing is presented.
    vc->onClickReadMore(nullptr);
    EXPECT_TRUE(consoleHas("onClickReadMore: trace 3"));
    pick(*vc, 2002, 1);
    EXPECT_EQ(vc->selectedTag, (std::vector<std::int64_t>{2003, 2001, 2002}));
    EXPECT_EQ(vc->selectedName, (std::vector<std::string>{"Card 0", "Card 1", "Card 2"}));
    EXPECT_EQ(slot(*vc, 2003)->imageName, "card_00_fool.png");
    EXPECT_EQ(slot(*vc, 2003)->backgroundColor(), kit::Color::whiteColor());
    EXPECT_TRUE(vc->isOpen);
    EXPECT_EQ(vc->btnRead->alpha(), 1);

    auto& defaults = kit::UserDefaults::standard();
    EXPECT_EQ(defaults.boolean("isOpen"), true);
    EXPECT_EQ(defaults.string("TODAY").value_or("").size(), 10u);
    ASSERT_TRUE(defaults.object("DailyData").has_value());
    EXPECT_EQ(defaults.object("DailyData")->asArray().size(), 3u);

    // Every slot revealed: taps do nothing; the reveal button opens the interpretation once.
    vc->onClickCards(slot(*vc, 2001));
    EXPECT_TRUE(vc->carousel->isHidden());
    fake->answer("Sun.");
    // The interpretation receives the spread's question and tags, and the read button is turned
    // off so it cannot be presented twice.
    vc->onClickReadMore(nullptr);
    auto reading = std::dynamic_pointer_cast<ExploreSessionAITarot>(presented(*vc));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->textQuestion, "Will it rain?");
    EXPECT_EQ(reading->selectedTag, vc->selectedTag);
    EXPECT_FALSE(vc->btnRead->isEnabled());
    settle();
    EXPECT_FALSE(vc->btnRead->isEnabled());  // a successful reading keeps it off
}

// A revealed face is the card itself: rounded like the card, no white rectangle around it and
// no larger than the slot it was dealt into.
TEST_F(SpreadTest, ARevealedFaceShowsNoWhiteAroundTheCard) {
    auto vc = spread(1, 3);
    ask(*vc, "Q");
    const kit::Rect dealt = slot(*vc, 2002)->frame();
    pick(*vc, 2002);
    auto* face = slot(*vc, 2002);
    // The face may be narrower than the slot it was dealt into but must start inside it.
    EXPECT_TRUE(dealt.contains(face->frame().origin));
    EXPECT_LE(face->frame().width(), dealt.width());
    kit::Renderer renderer;
    auto shot = renderer.renderToImage(*window);
    ASSERT_TRUE(shot);
    // Maps a point in the face's own coordinates to the window, then to image pixels through the
    // render scale.
    auto at = [&](double x, double y) {
        kit::Point p = face->convertToWindow({x, y});
        return shot->pixel(int(p.x * shot->scale()), int(p.y * shot->scale()));
    };
    auto white = [](kit::Color c) { return c.r > 0.97 && c.g > 0.97 && c.b > 0.97; };
    const kit::Rect b = face->bounds();
    // Each corner is sampled 1 to 1.5 points in from the edges, where a white rectangle behind a
    // rounded card would show; none may be near white, and neither may the middle of the left
    // edge.
    for (kit::Point corner : {kit::Point{1, 1}, kit::Point{b.maxX() - 1.5, 1}, kit::Point{1, b.maxY() - 1.5},
                              kit::Point{b.maxX() - 1.5, b.maxY() - 1.5}})
        EXPECT_FALSE(white(at(corner.x, corner.y))) << corner.x << "," << corner.y;
    EXPECT_FALSE(white(at(1, b.midY()))) << "the card's edge, not a white margin";
}

TEST_F(SpreadTest, FailedReadingEnablesRevealAgain) {
    // After a 503 the read button comes back enabled and fully opaque once the failed exchange has
    // been handled.
    fake->reply(503, "");
    auto vc = spread(1, 3);
    ask(*vc, "Q");
    for (int tag : {2001, 2002, 2003}) pick(*vc, tag);
    vc->onClickReadMore(nullptr);
    EXPECT_FALSE(vc->btnRead->isEnabled());
    advance(1);
    settle();
    EXPECT_TRUE(vc->btnRead->isEnabled());
    EXPECT_EQ(vc->btnRead->alpha(), 1);
}

TEST_F(SpreadTest, CloseDoublePickAndRevealedSlots) {
    // Closing the picker hides the carousel without counting a card; a second item chosen while
    // the first is still being revealed is ignored, so count rises by only one; a revealed slot
    // can be tapped and picked from again without changing count.
    auto vc = spread(2, 6);
    vc->onClickCards(slot(*vc, 2001));
    EXPECT_TRUE(vc->oneClick);
    vc->onCardPikerClose(nullptr);
    EXPECT_TRUE(vc->carousel->isHidden());
    advance(2);
    EXPECT_EQ(vc->count, 0);
    EXPECT_TRUE(consoleHas("En function onClickCards. sender.tag es 2001"));

    vc->onClickCards(slot(*vc, 2001));
    vc->didSelectItem(*vc->carousel, 3);
    vc->didSelectItem(*vc->carousel, 4);  // ignored while the first flies out
    advance(2);
    EXPECT_EQ(vc->count, 1);

    // A revealed slot opens the picker again; its pick reveals nothing.
    pick(*vc, 2001);
    EXPECT_EQ(vc->count, 1);
    EXPECT_TRUE(vc->carousel->isHidden());
}

TEST_F(SpreadTest, ShortRowListNeverReadsPastItsEnd) {
    auto vc = spread(1, 2);
    ask(*vc, "Q");
    pick(*vc, 2001);
    pick(*vc, 2002);
    EXPECT_TRUE(vc->isOpen);
    // A third slot finds no row: nothing is read past the list, the slot stays face down.
    vc->isOpen = false;
    vc->tmptag = 2003;
    vc->revealPickedCard();
    EXPECT_EQ(vc->count, 2);
    EXPECT_EQ(vc->selectedName.size(), 2u);
    EXPECT_EQ(slot(*vc, 2003)->backgroundColor(), kit::Color::clear());
}

TEST_F(SpreadTest, QuestionRules) {
    auto vc = spread(1, 3);
    auto& tv = *vc->questionHere;
    // The prompt, an empty field and the grey placeholder are no question.
    for (std::string text :
         {std::string(ShowCardViewController::kQuestionPrompt), std::string(), std::string("Write your question")}) {
        tv.setText(text);
        tv.setTextColor(text == "Write your question" ? kit::Color::lightGray() : kit::Color::whiteColor());
        vc->onClickCards(slot(*vc, 2001));
        auto alert = std::dynamic_pointer_cast<kit::AlertController>(presented(*vc));
        ASSERT_TRUE(alert) << text;
        EXPECT_EQ(alert->alertTitle(), "Attention");
        EXPECT_EQ(alert->message(), "First enter your question, otherwise cannot reveal the cards");
        EXPECT_TRUE(vc->carousel->isHidden());
        // The alert is dismissed and its animation allowed to end before the next case presents
        // another.
        alert->tapAction("OK");
        advance(1);
    }

    // Editing: beginning clears the prompt but keeps a question typed before.
    tv.setText(ShowCardViewController::kQuestionPrompt);
    vc->textViewDidBeginEditing(tv);
    EXPECT_EQ(tv.text(), "");
    tv.setText("Kept?");
    vc->textViewDidBeginEditing(tv);
    EXPECT_EQ(tv.text(), "Kept?");

    // Emptying the field shows the grey placeholder; typing replaces it.
    EXPECT_FALSE(vc->shouldChangeTextInRange(tv, 0, 5, ""));
    EXPECT_EQ(tv.text(), "Write your question");
    EXPECT_EQ(tv.textColor(), kit::Color::lightGray());
    // "Write your question" is 19 characters, so offset 19 is its end; typing "H" there clears the
    // placeholder, switches to white, and true lets the "H" go in.
    EXPECT_TRUE(vc->shouldChangeTextInRange(tv, 19, 0, "H"));
    EXPECT_EQ(tv.text(), "");
    EXPECT_EQ(tv.textColor(), kit::Color::whiteColor());

    // The return key ends editing; the 97th character is refused (emoji count once).
    EXPECT_FALSE(vc->shouldChangeTextInRange(tv, 0, 0, "\n"));
    std::string q;
    // Each piece is an emoji with its variation selector, six bytes but one character, so q is 570
    // bytes and 95 characters; "a" makes 96 and "b" would be the 97th.
    for (int i = 0; i < 95; ++i) q += "\u26a0\ufe0f";
    tv.setText(q);
    EXPECT_TRUE(vc->shouldChangeTextInRange(tv, q.size(), 0, "a"));
    tv.setText(q + "a");
    EXPECT_FALSE(vc->shouldChangeTextInRange(tv, q.size() + 1, 0, "b"));
}

// ---- Pop-up, entry screen and description ----

TEST_F(ReadingScreensTest, PopUpTextFollowsTheSavedRegion) {
    // The brand word in the pop-up follows the saved country: FR gets one spelling, US and no
    // country the upper-case one; the text also ends in three newlines.
    for (auto [country, word] :
         {std::pair<std::string, std::string>{"FR", "Veilvox"}, {"US", "VEILVOX"}, {"", "VEILVOX"}}) {
        if (country.empty())
            kit::UserDefaults::standard().remove(SettingsKey::savedCountry);
        else
            kit::UserDefaults::standard().set(SettingsKey::savedCountry, country);
        auto vc = make<AlertViewMore>("AlertViewMore_ID");
        show(vc);
        const std::string& text = vc->contentText->text();
        EXPECT_NE(text.find("connection with " + word + ". To help"), std::string::npos) << country;
        EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
        EXPECT_EQ(vc->lblTitleMessage->text(), "Seeking Answers");
        EXPECT_EQ(vc->btOk->layer()->cornerRadius(), 7);
    }
}

TEST_F(ReadingScreensTest, EntryScreenOpensBothReadingsAndClosesWithThePopUp) {
    // The pop-up over a talker, as the talkers present it.
    auto talker = std::make_shared<kit::ViewController>();
    show(talker);
    auto popup = make<AlertViewMore>("AlertViewMore_ID");
    popup->modalPresentationStyle = kit::ModalPresentationStyle::OverCurrentContext;
    talker->present(popup, true);
    advance(1);
    // The pop-up presents the entry screen, which shows its close button because it has a
    // presenter.
    popup->actionTakeToCardReading(nullptr);
    advance(1);
    auto entry = std::dynamic_pointer_cast<MainCardReading>(presented(*popup));
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->closeButton->isHidden());

    // actionAskQuestion must present a spread with array {3} and three distinct rows,
    // actionGeneralCardReading one with {1, 2, 3} and six; each spread is dismissed before the
    // next action.
    for (auto [action, rows] : {std::pair<std::string, std::vector<std::int64_t>>{"actionAskQuestion", {3}},
                                {"actionGeneralCardReading", {1, 2, 3}}}) {
        entry->sendAction(action);
        auto sp = std::dynamic_pointer_cast<ShowCardViewController>(presented(*entry));
        ASSERT_TRUE(sp) << action;
        EXPECT_EQ(sp->array, rows);
        EXPECT_TRUE(sp->isToday);
        size_t total = rows.size() == 1 ? 3 : 6;
        ASSERT_EQ(sp->detailArray.size(), total);
        std::set<std::string> ids;
        for (auto& r : sp->detailArray) ids.insert(r.at("CARD_ID"));
        EXPECT_EQ(ids.size(), total);
        sp->dismiss(false);
        runDue();
    }
    // Closing hands a value back to the pop-up and logs it; a second later neither screen is in a
    // window and the talker is visible again.
    entry->actionClose(nullptr);
    EXPECT_EQ(popup->myTextLabel, "Hello from secondViewController");
    EXPECT_TRUE(consoleHas("Eps! Asignado el valor desde el second al primero ViewController."));
    // Both leave: the talker shows again, uncovered.
    advance(1);
    EXPECT_EQ(presented(*talker), nullptr);
    EXPECT_EQ(popup->view()->window(), nullptr);
    EXPECT_EQ(entry->view()->window(), nullptr);
    EXPECT_TRUE(talker->isVisible());

    // On the tab, without a presenter, there is no close button.
    auto tab = make<MainCardReading>("MainCard_ID");
    show(tab);
    EXPECT_TRUE(tab->closeButton->isHidden());
}

// As a tab with no presenter, actionClose must not dismiss the tab interface: the splash still
// presents it and the entry screen stays visible.
TEST_F(ReadingScreensTest, AsATabTheEntryScreenHasNoCloseAndKeepsTheTabInterface) {
    // The tab interface is presented by the splash; the entry screen is one of its tabs.
    auto splash = std::make_shared<kit::ViewController>();
    show(splash);
    auto tabs = std::make_shared<kit::TabBarController>();
    auto meter = std::make_shared<kit::ViewController>();
    auto tab = make<MainCardReading>("MainCard_ID");
    tabs->setViewControllers({meter, tab});
    tabs->modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
    splash->present(tabs, false);
    runDue();
    tabs->setSelectedIndex(1);
    runDue();
    EXPECT_TRUE(tab->closeButton->isHidden());
    tab->sendAction("actionClose");
    advance(1);
    EXPECT_EQ(presented(*splash), tabs);
    EXPECT_TRUE(tab->isVisible());
}

TEST_F(ReadingScreensTest, OnATabletThePopUpAndTheEntryComeFromTheTabletFile) {
    // On a tablet profile the storyboard chosen for the device is the tablet variant, and the
    // entry screen presented from its pop-up keeps that storyboard.
    kit::Device::set(kit::DeviceProfile::tablet());
    auto talker = std::make_shared<kit::ViewController>();
    show(talker);
    auto sb = kit::Storyboard::loadForDevice("Main");
    ASSERT_TRUE(sb.ok()) << sb.error().description;
    EXPECT_EQ((*sb)->name(), "Main_iPad");
    auto popup = std::dynamic_pointer_cast<AlertViewMore>((*sb)->instantiateViewController("AlertViewMore_ID"));
    ASSERT_TRUE(popup);
    popup->modalPresentationStyle = kit::ModalPresentationStyle::OverCurrentContext;
    talker->present(popup, false);
    // Lays out the presented pop-up: 500 wide on 810 leaves (810 - 500) / 2 = 155 on each side.
    runDue();
    // Centred on the tablet's 810 points.
    EXPECT_EQ(popup->popUPView->frame(), kit::Rect(155, 230, 500, 470));
    popup->actionTakeToCardReading(nullptr);
    runDue();
    auto entry = std::dynamic_pointer_cast<MainCardReading>(presented(*popup));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->storyboard());
    EXPECT_EQ(entry->storyboard()->name(), "Main_iPad");
}

TEST_F(ReadingScreensTest, DescriptionHeaderAndMissingRow) {
    // The header height follows the device's machine name, 45 for one and 55 for the other, and
    // its first subview sits at height minus 50, so at -5 and at 5.
    for (auto [machine, height] : {std::pair<std::string, double>{"iPhone10,4", 45}, {"iPhone10,3", 55}}) {
        auto profile = kit::DeviceProfile::phone();
        profile.machine = machine;
        kit::Device::set(profile);
        auto [header, hh] = makeCardHeader("T");
        EXPECT_EQ(hh, height) << machine;
        EXPECT_EQ(header->subviews().front()->frame().origin.y, height - 50);
    }
    // The row at currentPos fills the title and the image.
    auto vc = make<CardDescriptionViewController>("CardDescriptionViewController");
    vc->detailsArray = {{{"CARD_ID", "5"}, {"CARD_NAME", "The Pope"}, {"CARD_IMAGE", "card_05_pope"}}};
    vc->currentPos = 0;
    show(vc);
    EXPECT_EQ(vc->titleLabel->text(), "The Pope");
    EXPECT_TRUE(vc->imgViewForCardDetails->image());
    vc->onBack(nullptr);  // outside a navigation stack: nothing

    auto empty = make<CardDescriptionViewController>("CardDescriptionViewController");
    // With currentPos 3 and an empty detailsArray the screen shows an empty title and no image
    // rather than reading past the end.
    empty->currentPos = 3;
    show(empty);
    EXPECT_EQ(empty->titleLabel->text(), "");
    EXPECT_FALSE(empty->imgViewForCardDetails->image());
}

}  // namespace
