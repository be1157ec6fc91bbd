#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/ProgressHUD.h"
#include "kit/ui/widgets/TextView.h"

class ChatGPTAPI;

// The analysis of a question session: the questions typed on the question talker and the word
// received for each go to the chat-completion service, and its reading is shown under a heading.
// A progress overlay runs meanwhile; touches pass through it.
class ExploreSessionAI : public kit::ViewController {
public:
    static constexpr const char* kInstruction =
        "Analyze the tone and coherence of the following paranormal communication session, where each question is "
        "followed by an entity's response. Can anything be inferred from these responses? Here are the questions "
        "and answers: ";
    static constexpr const char* kProgressText = "\n... Analysis in progress ... \u23f3\n";
    static constexpr const char* kHeading = "The analysis of your personal session is the following:\n";

    ExploreSessionAI();
    std::string className() const override { return "ExploreSessionAI"; }
    void viewDidLoad() override;
    // The screen's own title label shows only where no navigation bar shows the title.
    void viewWillAppear(bool animated) override;

    virtual void startAnalysis();
    virtual void applyReadingPageStyle();
    // The instruction followed by every question with its answer (up to the shorter list).
    std::string analysisPrompt() const;

    kit::Outlet<kit::View> viewInside;
    kit::Outlet<kit::TextView> myTextView;
    std::shared_ptr<kit::ProgressHUD> myHud;
    std::vector<std::string> paramQuestions;
    std::vector<std::string> paramAnswer;
    // The client of the request in flight (a new one for every request).
    std::shared_ptr<ChatGPTAPI> client;
};
