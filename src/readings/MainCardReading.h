#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "readings/FirstControllerDelegate.h"

// The tarot entry screen: a three-card reading with a question or a general six-card reading.
// It draws the cards, reads their rows and opens the spread. It is the "AI Readings" tab and the
// screen the card-reading pop-up opens; its close button shows only when it was presented.
class MainCardReading : public kit::ViewController {
public:
    MainCardReading();
    std::string className() const override { return "MainCardReading"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void actionAskQuestion(kit::View* sender);
    void actionGeneralCardReading(kit::View* sender);
    void actionClose(kit::View* sender);

    std::weak_ptr<FirstControllerDelegate> delegate;
    kit::Outlet<kit::Button> closeButton;

private:
    // Presented (from the card-reading pop-up), not shown as a tab.
    bool isPresentedOnItsOwn() const;
    void openSpread(const std::vector<std::int64_t>& rows, std::int64_t kind);
};
