#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TextView.h"

namespace kit {

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The composer is done; the delegate closes it.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::optional<Error>& error) = 0;
};

// An in-program mail composer: recipients, subject, an editable plain-text body, Cancel and Send.
// Send hands the mail to the desktop's mail program ("xdg-email"), or records it as a "mailto:"
// link when links are recorded; "sent" means handed off. A hand-off that fails shows an alert
// and keeps the composer open with its text.
class MailComposeViewController : public ViewController {
public:
    MailComposeViewController();
    std::string className() const override { return "MailComposeViewController"; }

    // A mail can be handed off (xdg-email is present, or links are recorded) and the
    // "support_email" setting names an address; "mail_available" = "false" says no.
    static bool canSendMail();

    std::weak_ptr<MailComposeViewControllerDelegate> mailComposeDelegate;
    void setToRecipients(std::vector<std::string> recipients);
    void setSubject(std::string subject);
    void setMessageBody(std::string body, bool isHTML);
    const std::vector<std::string>& toRecipients() const { return m_to; }
    const std::string& subject() const { return m_subject; }
    // The body as it stands (what the person typed included).
    std::string messageBody() const;
    bool isBodyHTML() const { return m_html; }

    // What the Cancel and Send buttons do.
    void cancel();
    void send();
    bool isSending() const { return m_sending; }

    // The "mailto:" link of a mail (RFC 6068: subject and body percent-encoded UTF-8, line
    // breaks as CR LF).
    static std::string mailtoLink(const std::vector<std::string>& to, const std::string& subject,
                                  const std::string& body);

    void loadView() override;

    std::shared_ptr<Button> cancelButton, sendButton;
    std::shared_ptr<Label> toLabel, subjectLabel;
    std::shared_ptr<TextView> bodyView;

private:
    void finish(MailComposeResult result);
    void handOffFailed();
    std::vector<std::string> m_to;
    std::string m_subject, m_body;
    bool m_html = false;
    bool m_sending = false;
};

}  // namespace kit
