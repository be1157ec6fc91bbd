#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/ProgressHUD.h"
#include "kit/ui/widgets/TextView.h"

class ChatGPTAPI;

// The interpretation of a tarot spread: the cards' names in the order of their slots, the
// question and the saved country go to the chat-completion service in one prompt; the reply is
// shown in the text view. A progress overlay runs for four seconds.
class ExploreSessionAITarot : public kit::ViewController {
public:
    static constexpr const char* kProgressText = "\n... Interpretation in progress ... \u23f3\n";
    static constexpr const char* kProblemText = "Context problems.\nPlease, try again later.\n \n \n";
    static constexpr const char* kOpening =
        "I want you to interpret a reading of the Marseille Tarot cards. The question is ";
    static constexpr const char* kLanguage =
        " .Answer the interpretation in the official language spoken in the country associated standard ISO 3166 :";
    static constexpr const char* kPyramidOpening =
        "I want you to interpret a reading of the Marseille Tarot cards with a pyramidal structure of 6 cards.  "
        ".Answer the interpretation in the official language spoken in the country associated standard ISO 3166 :";
    static constexpr const char* kClosing =
        " .First begin explaining the overall conclusion and later the cards meaning. Don t mention it is the "
        "Marseille Tarot. ";

    ExploreSessionAITarot();
    std::string className() const override { return "ExploreSessionAITarot"; }
    void viewDidLoad() override;

    virtual void startInterpretation();
    virtual void applyReadingPageStyle();
    // The prompt, or "" when the spread is incomplete or of an unknown kind.
    virtual std::string tarotPrompt() const;
    // "OK" when a request was started, "" otherwise.
    virtual std::string sendRequest();

    std::shared_ptr<kit::ProgressHUD> myHud;
    kit::Outlet<kit::View> viewInside;
    kit::Outlet<kit::TextView> myTextView;
    std::vector<std::string> selectedName;
    std::vector<std::int64_t> selectedTag;
    std::int64_t tipoTirada = 1;
    std::string textQuestion;
    // Told when the request failed, so the spread can be sent again.
    std::function<void()> onRequestFailed;
};
