#pragma once
#include <string>

#include "kit/ui/ViewController.h"
#include "kit/ui/controllers/MailComposeViewController.h"

// A page that writes the feedback mail as soon as it loads and stays, empty, when the mail
// closes.
class MyMailComposer : public kit::ViewController, public kit::MailComposeViewControllerDelegate {
public:
    std::string className() const override { return "MyMailComposer"; }
    void viewDidLoad() override;
    void presentFeedbackMail();
    void mailComposeControllerDidFinish(kit::MailComposeViewController& controller, kit::MailComposeResult result,
                                        const std::optional<kit::Error>& error) override;
};
