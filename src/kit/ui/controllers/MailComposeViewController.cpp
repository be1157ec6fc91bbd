/*
 * Builds a full-screen mail composer whose Send either logs a mailto link and reports success on
 * the next main-queue turn, or runs xdg-email on a background queue and reports back on the main
 * queue. The field setters store their values and also update the labels once loadView has made
 * them, and loadView replays the stored values, so setters may be called before or after the view
 * exists. m_sending blocks Cancel and Send while a hand-off is under way, and every outcome goes
 * through finish.
 */
#include "kit/ui/controllers/MailComposeViewController.h"

#include <cstdio>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Application.h"
#include "kit/ui/controllers/AlertController.h"

namespace kit {

namespace {

bool mailProgramPresent() {
    // Checked once per process; true only if the shell exits with 0 and prints a path.
    static const bool present = [] {
        std::string out;
        return runChildProcess({"sh", "-c", "command -v xdg-email"}, &out) == 0 && !out.empty();
    }();
    return present;
}

std::string percentEncode(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        // Bytes outside letters, digits and - . _ ~ become %XX with upper-case hex, one escape per
        // byte: a space gives %20, and a two-byte UTF-8 character gives two escapes. buf holds the
        // percent sign, two digits and the terminator.
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", ch);
            out += buf;
        }
    }
    return out;
}

// Line breaks of a mailto body are CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A LF that already follows a CR is left alone, so existing CR LF pairs are not doubled.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

MailComposeViewController::MailComposeViewController() {
    modalPresentationStyle = ModalPresentationStyle::FullScreen;
}

bool MailComposeViewController::canSendMail() {
    auto& config = Config::shared();
    // Either test fails the check before the hand-off route is looked at; when there is no
    // hand-off to the desktop, no mail program is needed.
    if (config.get("mail_available") == "false") return false;
    if (config.get("support_email").empty()) return false;
    return !Application::shared().handsOffToDesktop() || mailProgramPresent();
}

void MailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
    m_to = std::move(recipients);
    // Only the first recipient is shown; before loadView the labels are null and only the value is
    // stored.
    if (toLabel) toLabel->setText("To: " + (m_to.empty() ? std::string() : m_to.front()));
}

void MailComposeViewController::setSubject(std::string subject) {
    m_subject = std::move(subject);
    if (subjectLabel) subjectLabel->setText("Subject: " + m_subject);
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    m_body = std::move(body);
    m_html = isHTML;
    if (bodyView) bodyView->setText(m_body);
}

std::string MailComposeViewController::messageBody() const {
    // Typing changes only bodyView, so m_body holds what was last set, not what was typed.
    return bodyView ? bodyView->text() : m_body;
}

std::string MailComposeViewController::mailtoLink(const std::vector<std::string>& to, const std::string& subject,
                                                  const std::string& body) {
    std::string link = "mailto:";
    for (size_t i = 0; i < to.size(); ++i) link += (i ? "," : "") + percentEncode(to[i]);
    // The address keeps its "@" readable.
    for (size_t at; (at = link.find("%40")) != std::string::npos;) link.replace(at, 3, "@");
    return link + "?subject=" + percentEncode(subject) + "&body=" + percentEncode(crlf(body));
}

void MailComposeViewController::loadView() {
    Size size = Device::current().orientedSize();
    auto v = View::create<View>(Rect{{0, 0}, size});
    v->setBackgroundColor(Color::white(0.97));
    double w = size.width, top = 50;
    cancelButton = View::create<Button>(Rect{8, top, 90, 44}, Button::Type::System);
    cancelButton->setTitle("Cancel");
    cancelButton->name = "mailCancel";
    sendButton = View::create<Button>(Rect{w - 98, top, 90, 44}, Button::Type::System);
    sendButton->setTitle("Send");
    sendButton->name = "mailSend";
    sendButton->setTitleFont(Font::system(17, FontWeight::Semibold));
    // The buttons are held by the view this controller owns, so their actions capture a weak
    // reference rather than keep the controller alive.
    auto weak = weakSelf(this);
    cancelButton->addAction(ControlEvent::TouchUpInside, [weak](View*) {
        if (auto self = weak.lock()) self->cancel();
    });
    sendButton->addAction(ControlEvent::TouchUpInside, [weak](View*) {
        if (auto self = weak.lock()) self->send();
    });
    auto title = View::create<Label>(Rect{100, top, w - 200, 44});
    title->setText(m_subject.empty() ? "New Message" : m_subject);
    title->setFont(Font::system(17, FontWeight::Semibold));
    title->setTextAlignment(TextAlignment::Center);
    title->name = "mailTitle";
    toLabel = View::create<Label>(Rect{16, top + 54, w - 32, 36});
    toLabel->name = "mailTo";
    subjectLabel = View::create<Label>(Rect{16, top + 94, w - 32, 36});
    subjectLabel->name = "mailSubject";
    bodyView = View::create<TextView>(Rect{12, top + 140, w - 24, size.height - top - 160});
    bodyView->name = "mailBody";
    bodyView->setFont(Font::system(16));
    bodyView->setBackgroundColor(Color::white(1));
    for (auto& sub :
         std::vector<std::shared_ptr<View>>{cancelButton, sendButton, title, toLabel, subjectLabel, bodyView})
        v->addSubview(sub);
    setView(v);
    // Replays the values set before the view existed into the new labels.
    setToRecipients(m_to);
    setSubject(m_subject);
    bodyView->setText(m_body);
}

void MailComposeViewController::cancel() {
    if (m_sending) return;
    finish(MailComposeResult::Cancelled);
}

void MailComposeViewController::send() {
    // A tap during a hand-off is ignored, so one mail is handed over only once.
    if (m_sending) return;
    std::string body = messageBody();
    if (!Application::shared().handsOffToDesktop()) {
        log("Opening link: " + mailtoLink(m_to, m_subject, body));
        m_sending = true;
        auto weak = weakSelf(this);
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) {
                self->m_sending = false;
                self->finish(MailComposeResult::Sent);
            }
        });
        return;
    }
    std::vector<std::string> args{"xdg-email", "--utf8", "--subject", m_subject, "--body", body};
    // An address that looks like an option is not handed over as one.
    for (auto& to : m_to)
        if (!to.empty() && to.front() != '-') args.push_back(to);
    m_sending = true;
    auto weak = weakSelf(this);
    // The child process runs off the main thread; its exit status is carried back to the main
    // queue, where the controller is touched only if it still exists.
    DispatchQueue::global(QoS::Utility).async([weak, args] {
        bool ok = runChildProcess(args) == 0;
        DispatchQueue::main().async([weak, ok] {
            auto self = weak.lock();
            if (!self) return;
            self->m_sending = false;
            // A failure leaves m_sending cleared and the composer open with its text.
            if (ok)
                self->finish(MailComposeResult::Sent);
            else
                self->handOffFailed();
        });
    });
}

void MailComposeViewController::handOffFailed() {
    log("The mail could not be handed to the mail program");
    auto alert = std::make_shared<AlertController>(
        "Cannot Send Mail", "The mail could not be handed to the mail program. Your text is kept.");
    alert->addAction({"OK", AlertActionStyle::Cancel, nullptr});
    // The alert is presented over the composer, which stays in place beneath it.
    present(alert, true);
}

void MailComposeViewController::finish(MailComposeResult result) {
    // With a delegate, closing is its job; without one the composer dismisses itself.
    auto delegate = mailComposeDelegate.lock();
    if (delegate)
        delegate->mailComposeControllerDidFinish(*this, result, std::nullopt);
    else
        dismiss(true);
}

}  // namespace kit
