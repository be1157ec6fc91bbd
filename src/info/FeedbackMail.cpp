/*
 * Writes and closes the support mail used by both the settings list and the mail page.
 * presentFeedbackMail fills a composer with the configured support address, the caller's subject
 * and the fixed body. finishFeedbackMail is called from each screen's delegate method; it logs the
 * result and closes the composer.
 */
#include "info/FeedbackMail.h"

#include "kit/core/Config.h"
#include "kit/core/Console.h"

const char* const kFeedbackMailBody = "Hello Veilvox Team,!\n\n\nName:\n\nYour Message:\n\n";

void presentFeedbackMail(kit::ViewController& presenter, kit::MailComposeViewControllerDelegate& delegate,
                         const std::string& subject) {
    // An empty support address is only logged, and the mail is still prepared with that empty
    // recipient.
    if (kit::Config::shared().get("support_email").empty()) kit::log("No support address: support_email is empty");
    // When mail cannot be sent, no composer is made and nothing is logged.
    if (!kit::MailComposeViewController::canSendMail()) return;
    // The aliasing shared_ptr below needs `delegate` to be part of `presenter`; both callers pass
    // the same object for each.
    auto mail = std::make_shared<kit::MailComposeViewController>();
    // The delegate is the presenting screen itself, kept alive by whoever holds the screen.
    mail->mailComposeDelegate =
        std::shared_ptr<kit::MailComposeViewControllerDelegate>(presenter.shared_from_this(), &delegate);
    mail->setToRecipients({kit::Config::shared().get("support_email")});
    mail->setSubject(subject);
    mail->setMessageBody(kFeedbackMailBody, false);
    presenter.present(mail, true);
}

void finishFeedbackMail(kit::MailComposeViewController& controller, kit::MailComposeResult result,
                        const std::optional<kit::Error>& error) {
    // With an error, no result line is logged.
    if (!error) {
        switch (result) {
            case kit::MailComposeResult::Cancelled:
                kit::log("Cancelled");
                break;
            case kit::MailComposeResult::Saved:
                kit::log("Saved");
                break;
            case kit::MailComposeResult::Sent:
                kit::log("Email Sent");
                break;
            case kit::MailComposeResult::Failed:
                kit::log("Failed to send");
                break;
        }
    }
    // Closes the composer whatever the result or error.
    controller.dismiss(true);
}
