/*
 * A page that opens the feedback mail by itself. viewDidLoad styles the page and queues
 * presentFeedbackMail on the main queue, and the delegate method passes the composer's result to
 * finishFeedbackMail.
 */
#include "info/MyMailComposer.h"

#include "info/FeedbackMail.h"
#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Storyboard.h"
#include "ui/Helpers.h"

KIT_REGISTER_CONTROLLER(MyMailComposer);

void MyMailComposer::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    applyContentPageStyle(*this);
    // The view is loaded but not yet on screen: the composer goes over it once it is.
    kit::DispatchQueue::main().async([weak = kit::weakSelf(this)] {
        // The weak reference lets the page be released before the queued call runs, and the call
        // then does nothing.
        if (auto self = weak.lock()) self->presentFeedbackMail();
    });
}

// The free function is named with :: because this member of the same name hides it.
void MyMailComposer::presentFeedbackMail() {
    ::presentFeedbackMail(*this, *this, "Veilvox Deluxe - Question");
}

void MyMailComposer::mailComposeControllerDidFinish(kit::MailComposeViewController& controller,
                                                    kit::MailComposeResult result,
                                                    const std::optional<kit::Error>& error) {
    finishFeedbackMail(controller, result, error);
}
