#pragma once
#include <optional>
#include <string>

#include "kit/ui/controllers/MailComposeViewController.h"

// The feedback mail's body, the same for every screen that writes one.
extern const char* const kFeedbackMailBody;

// Prepares the feedback mail to the support address with `subject` and presents it over
// `presenter`, whose delegate half hears the result; nothing happens when no mail can be sent.
void presentFeedbackMail(kit::ViewController& presenter, kit::MailComposeViewControllerDelegate& delegate,
                         const std::string& subject);

// What both screens do when the composer finishes: one console line by result (none with an
// error), then the composer closes.
void finishFeedbackMail(kit::MailComposeViewController& controller, kit::MailComposeResult result,
                        const std::optional<kit::Error>& error);
