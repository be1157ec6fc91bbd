#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "talk/TalkerScreen.h"

// The question talker: the user types a question and presses Start; after 20 to 38 s one word
// answers it, shown with a mark, spoken in US English and stored with the question. Stop ends the
// run of questions and, once answers were given, offers to hand the session to the analysis
// screen.
class ViewVeilvox : public TalkerScreen, public kit::TextViewDelegate {
public:
    ViewVeilvox();
    std::string className() const override { return "ViewVeilvox"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void prepareForSegue(kit::StoryboardSegue& segue, kit::ViewController* sender) override;

    void actionStart(kit::View* sender);
    void actionStop(kit::View* sender);
    void actionAnswerNoToAI(kit::View* sender);
    void actionCardReading(kit::View* sender);
    void dismissKeyboard();
    void listenWords();
    void endSession();

    // The question view's entry rules.
    void textViewDidBeginEditing(kit::TextView& tv) override;
    bool shouldChangeTextInRange(kit::TextView& tv, size_t location, size_t length,
                                 const std::string& replacement) override;
    void textViewDidEndEditing(kit::TextView& tv) override;
    void textViewDidChangeSelection(kit::TextView& tv) override;

    std::vector<std::string> paramQuestions;
    std::vector<std::string> paramAnswer;
    bool timerInProgress = false;
    const std::array<std::string_view, 100>& notificationMessages;
    kit::SpeechSynthesizer synthesizer;

    kit::Outlet<kit::ImageView> squareQuestions, squareAnswer, squarePnaelGlow;
    kit::Outlet<kit::Label> lblQuestionAI;
    kit::Outlet<kit::Button> btYesAI, btNoAI;
    kit::Outlet<kit::TextView> questionHere;

    static constexpr std::string_view kFirstPrompt =
        "Write your question here and click on 'Start question' \u26a0\ufe0f";
    static constexpr std::string_view kEmptyPrompt = "Write your question";
    static constexpr std::string_view kSessionEndedPrompt =
        "Session ended. Begin again, write your question here and click on 'Start question' \u26a0\ufe0f";
    static constexpr std::string_view kAnswerPrompt = "Answer will show up here";
    static constexpr std::size_t kMaxQuestionCharacters = 96;

protected:
    void listenWordsStep() override { listenWords(); }
    // The word is spoken, and resampled for the output.
    std::span<const kit::Engine> wordEngines() const override {
        static constexpr kit::Engine engines[] = {kit::Engine::Speech, kit::Engine::Resampler};
        return engines;
    }

private:
    void askForAnalysis();
    void showSessionEnded(const kit::Color& answerColor);
    std::size_t countWords();
    void speakWord(const std::string& word);
    void showAnswer(const std::string& word);
};
