/*
 * Runs the question screen on top of TalkerScreen. The question text view keeps a light-gray
 * prompt and a 96-grapheme limit. actionStart locks entry and schedules a drawn wait. When the
 * base calls listenWordsStep, listenWords draws a word from resultList, stores it with the
 * question, speaks it and fades it in. paramQuestions and paramAnswer grow together, one pair per
 * answer: actionStop offers the analysis prompt once they hold any, and prepareForSegue copies
 * them to ExploreSessionAI. endSession, the No button and a return flagged by
 * AppDelegate::comingFromAIScreen clear both lists and restore the entry layout.
 */
#include "talk/ViewVeilvox.h"

#include "app/AppDelegate.h"
#include "app/Records.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Unicode.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/Storyboard.h"
#include "readings/ExploreSessionAI.h"
#include "talk/Reminders.h"
#include "talk/WordTable.h"

KIT_REGISTER_CONTROLLER(ViewVeilvox);

namespace {
const kit::Color kWhite = kit::Color::whiteColor();
const kit::Color kLightGray = kit::Color::lightGray();
}  // namespace

ViewVeilvox::ViewVeilvox() : notificationMessages(::notificationMessages) {
    outlet("squareQuestions", squareQuestions);
    outlet("lblQuestionAI", lblQuestionAI);
    outlet("squareAnswer", squareAnswer);
    outlet("btYesAI", btYesAI);
    outlet("btNoAI", btNoAI);
    outlet("squarePnaelGlow", squarePnaelGlow);
    outlet("questionHere", questionHere);
    action("actionStart", [this](kit::View* s) { actionStart(s); });
    action("actionStop", [this](kit::View* s) { actionStop(s); });
    action("actionAnswerNoToAI", [this](kit::View* s) { actionAnswerNoToAI(s); });
    action("actionCardReading", [this](kit::View* s) { actionCardReading(s); });
}

void ViewVeilvox::viewDidLoad() {
    TalkerScreen::viewDidLoad();
    synthesizer.setDelegate(this);
    becomeNotificationDelegate();
    loadRedLightFrames();
    questionHere->delegate = this;
    questionHere->setSelectedRange({0, 0});
    questionHere->setText(std::string(kFirstPrompt));
    questionHere->setEditable(true);
    textHere->setText(std::string(kAnswerPrompt));
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    // Leaving cancelsTouchesInView off lets a tap that dismisses the keyboard still reach the
    // buttons and the text view beneath it.
    tap->cancelsTouchesInView = false;
    // The recognizer holds only a weak pointer, so it does not keep the screen alive, and a tap
    // after the screen is gone does nothing.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    tap->addTarget([weak](kit::GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<ViewVeilvox>(weak.lock())) self->dismissKeyboard();
    });
    view()->addGestureRecognizer(tap);
    loadInterstitial();
    logLanguage();
    loadRadarAndRedLight();
    takeRecordsContext();
    showTitleForRegion();
    // resultList stays empty until this line, and randomWord on an empty list gives the empty
    // text.
    WordTable::buildWordList(resultList);
}

void ViewVeilvox::dismissKeyboard() {
    if (questionHere && questionHere->isEditing()) questionHere->resign();
}

// ---- question entry ----

void ViewVeilvox::textViewDidBeginEditing(kit::TextView& tv) {
    kit::log("textViewDidBeginEditing");
    // Starting to edit clears whatever the view shows, whether the prompt or an earlier question,
    // and switches to white typed text.
    tv.setText("");
    tv.setTextColor(kWhite);
}

bool ViewVeilvox::shouldChangeTextInRange(kit::TextView& tv, size_t location, size_t length,
                                          const std::string& replacement) {
    // A lone Return ends editing instead of being inserted.
    if (replacement == "\n") {
        tv.resign();
        return false;
    }
    std::string result = tv.text();
    // The range is clamped to the current text before the would-be text is built; for example,
    // text "abc" with location 5 and length 2 becomes location 3, length 0, an append.
    location = std::min(location, result.size());
    length = std::min(length, result.size() - location);
    result.replace(location, length, replacement);
    kit::log("*** Traza 1");
    // Deleting the last character, for example "a" with location 0, length 1 and an empty
    // replacement, would leave nothing, so the gray prompt is written instead and the deletion is
    // refused.
    if (result.empty()) {
        tv.setText(std::string(kEmptyPrompt));
        tv.setTextColor(kLightGray);
        tv.setSelectedRange({0, 0});
        return false;
    }
    // Light gray marks that a prompt is shown, whatever its text.
    if (tv.textColor() == kLightGray && !replacement.empty()) {
        // Typing over the light-gray prompt: what is typed replaces the prompt, and only that text counts.
        if (kit::graphemeCount(replacement) > kMaxQuestionCharacters) return false;
        tv.setText("");
        tv.setTextColor(kWhite);
        return true;
    }
    // Graphemes are counted, not bytes, so an emoji counts once; 96 pass and a 97th is refused.
    return kit::graphemeCount(result) <= kMaxQuestionCharacters;
}

void ViewVeilvox::textViewDidEndEditing(kit::TextView& tv) {
    kit::log("Function textViewDidEndEditing");
    if (tv.text().empty()) {
        tv.setTextColor(kLightGray);
    }
}

void ViewVeilvox::textViewDidChangeSelection(kit::TextView& tv) {
    kit::log("Function textViewDidChangeSelection");
    if (tv.text().empty()) {
        tv.setTextColor(kLightGray);
    }
}

// ---- the question flow ----

void ViewVeilvox::actionStart(kit::View*) {
    // Returns before changing anything when the engines are not ready, so the screen stays as it
    // was.
    if (!enginesReady()) return;
    prepareReminders(ReminderVariant::Question);
    openSession();
    showWaiting();
    btStart->setHidden(true);
    timerInProgress = true;
    if (questionHere->isEditing()) questionHere->resign();
    questionHere->setEditable(false);
    questionHere->setTextColor(kLightGray);
    textHere->setText("");
    cancelWait();
    scheduleWait(drawWait());
}

void ViewVeilvox::listenWords() {
    showStill();
    timerInProgress = false;
    std::string word = WordTable::randomWord(resultList);
    std::string question = questionHere->text();
    // The stored record joins question and word: "Is it cold?" and "north" give "Is it cold?
    // Answer:north". The count is logged only when a context exists and storing succeeds.
    if (managedObjextContext && storeWord(*managedObjextContext, question + " Answer:" + word))
        kit::log("Num de records is " + std::to_string(countWords()));
    paramQuestions.push_back(question);
    paramAnswer.push_back(word);
    speakWord(word);
    showAnswer(word);
    btStart->setHidden(false);
    questionHere->setEditable(true);
    questionHere->setTextColor(kWhite);
}

std::size_t ViewVeilvox::countWords() {
    // Called only after listenWords has found managedObjextContext set. A failed count logs and
    // gives 0, the same as an empty store.
    auto n = managedObjextContext->count(Words::entityName);
    if (!n) {
        kit::log("Could not load data from database " + n.error().localizedDescription());
        return 0;
    }
    return *n;
}

void ViewVeilvox::speakWord(const std::string& word) {
    kit::log("code lang is " + kit::Device::current().languageCode());
    kit::SpeechUtterance utterance(word);
    utterance.rate = 0.5f;
    utterance.pitchMultiplier = 0.8f;
    utterance.volume = 1.0f;
    utterance.voiceLanguage = "en-US";
    synthesizer.speak(utterance);
}

void ViewVeilvox::showAnswer(const std::string& word) {
    // WordTable::wordMark gives an empty mark for 68 of its 130 rows, so the word often shows
    // alone.
    textHere->setText(word + WordTable::wordMark());
    // The answer fades in.
    textHere->setAlpha(0);
    std::weak_ptr<kit::View> shown = textHere.get();
    kit::View::animate(1.0, 0, kit::TimingFunction::Linear, [shown] {
        if (auto v = shown.lock()) v->setAlpha(1);
    });
}

// Swaps the question group for the analysis prompt and its Yes and No buttons, skipping any unset
// outlet. Start stays hidden and entry stays locked until showSessionEnded restores them.
void ViewVeilvox::askForAnalysis() {
    for (auto* v : std::initializer_list<kit::View*>{squareQuestions.get().get(), questionHere.get().get(),
                                                     squareAnswer.get().get(), textHere.get().get(),
                                                     btStart.get().get(), btStop.get().get()})
        if (v) v->setHidden(true);
    for (auto* v : std::initializer_list<kit::View*>{lblQuestionAI.get().get(), squarePnaelGlow.get().get(),
                                                     btYesAI.get().get(), btNoAI.get().get()})
        if (v) v->setHidden(false);
    textHere->setTextColor(kLightGray);
}

void ViewVeilvox::actionStop(kit::View*) {
    // With at least one answer, the analysis prompt is offered; with none, Start and entry simply
    // come back. Either way the pending wait is cancelled and the session closed.
    if (!paramQuestions.empty()) {
        askForAnalysis();
    } else {
        btStart->setHidden(false);
        questionHere->setEditable(true);
    }
    showStill();
    timerInProgress = false;
    cancelWait();
    closeSession();
}

// Reverses askForAnalysis and writes the session-ended prompt in white and the answer prompt.
// answerColor is white after the No button and light gray after a return from the analysis screen.
void ViewVeilvox::showSessionEnded(const kit::Color& answerColor) {
    for (auto* v :
         std::initializer_list<kit::View*>{squareQuestions.get().get(), questionHere.get().get(), btStart.get().get(),
                                           btStop.get().get(), squareAnswer.get().get(), textHere.get().get()})
        if (v) v->setHidden(false);
    for (auto* v : std::initializer_list<kit::View*>{lblQuestionAI.get().get(), squarePnaelGlow.get().get(),
                                                     btYesAI.get().get(), btNoAI.get().get()})
        if (v) v->setHidden(true);
    textHere->setTextColor(answerColor);
    questionHere->setEditable(true);
    questionHere->setText(std::string(kSessionEndedPrompt));
    questionHere->setTextColor(kWhite);
    textHere->setText(std::string(kAnswerPrompt));
}

void ViewVeilvox::endSession() {
    showSessionEnded(kWhite);
    paramAnswer.clear();
    paramQuestions.clear();
}

void ViewVeilvox::actionAnswerNoToAI(kit::View*) {
    endSession();
}

void ViewVeilvox::viewWillAppear(bool animated) {
    TalkerScreen::viewWillAppear(animated);
    auto* app = AppDelegate::shared();
    if (app && app->comingFromAIScreen) {
        kit::log("---> TRUE. viewWillAppear. comingFromAIScreen is True");
        paramQuestions.clear();
        paramAnswer.clear();
        showSessionEnded(kLightGray);
        app->comingFromAIScreen = false;
    } else {
        kit::log("---> FALSE viewWillAppear. comingFromAIScreen is False");
    }
}

void ViewVeilvox::viewDidDisappear(bool animated) {
    TalkerScreen::viewDidDisappear(animated);
    showStill();
    // Only a pending wait left Start hidden and entry locked, so only then are they restored.
    if (timerInProgress) {
        btStart->setHidden(false);
        questionHere->setEditable(true);
        timerInProgress = false;
    }
    cancelWait();
    closeSession();
}

void ViewVeilvox::prepareForSegue(kit::StoryboardSegue& segue, kit::ViewController*) {
    // Only the analysis screen receives the lists, as copies; this screen keeps its own until they
    // are cleared.
    if (auto analysis = std::dynamic_pointer_cast<ExploreSessionAI>(segue.destination)) {
        kit::log("Segue destination is ExploreSession AI");
        analysis->paramQuestions = paramQuestions;
        analysis->paramAnswer = paramAnswer;
    }
}

void ViewVeilvox::actionCardReading(kit::View* sender) {
    kit::log("Class ViewVeilvox with AI. Card reading button pressed");
    // Stopping first cancels a pending wait. When answers were given, it also switches to the
    // analysis prompt behind the card reading.
    actionStop(sender);
    presentCardReading();
}
