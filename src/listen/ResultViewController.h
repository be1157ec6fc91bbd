#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/AttributedText.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"
#include "listen/VoiceUISettings.h"

// The voice overlay's short result screen: a title (replaced by a "titleProcessedNotification"
// text), a subtitle and "Start Again". It reports through its dismiss handler: false 3 s after it
// loads, true when the user asks to start again. It does not close itself.
class ResultViewController : public kit::ViewController {
public:
    ResultViewController();
    ~ResultViewController() override;
    std::string className() const override { return "ResultViewController"; }

    std::shared_ptr<ResultScreenConstants> constants;  // set before the view loads
    std::shared_ptr<kit::Label> titleLabel = kit::View::create<kit::Label>();
    std::shared_ptr<kit::Label> subtitleLabel = kit::View::create<kit::Label>();
    std::shared_ptr<kit::Button> startAgainButton;
    std::function<void(bool)> dismissHandler;
    double timerTimer = 3.0;
    std::shared_ptr<kit::Timer> timer;
    std::optional<kit::AttributedText> voiceOutputText;  // kept for a spoken reply; never used here

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void startAgainTapped();
    void titleProcessedReceived(const kit::Notification& notification);

private:
    // Observation of "titleProcessedNotification"; the token ends it with the screen.
    kit::ObserverToken m_titleObserver;
};
