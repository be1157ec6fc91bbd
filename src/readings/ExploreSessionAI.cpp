/*
 * Sends a question-and-answer session to the chat service and shows the reply under a heading.
 * viewDidLoad styles the page, shows the progress text and calls startAnalysis. startAnalysis
 * builds a client from the current configuration and queues the request on the main queue. It then
 * shows the progress overlay, whose label changes after two and after four seconds. Because the
 * request is queued, the overlay exists before the queued job runs. The reply callback then
 * replaces the text and hides the overlay if it is still showing.
 */
#include "readings/ExploreSessionAI.h"

#include "app/AppDelegate.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/NavigationController.h"
#include "readings/ChatGPTAPI.h"
#include "readings/ReadingPageStyle.h"

KIT_REGISTER_CONTROLLER(ExploreSessionAI);

ExploreSessionAI::ExploreSessionAI() {
    outlet("viewInside", viewInside);
    outlet("myTextView", myTextView);
}

void ExploreSessionAI::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Marks on the app delegate that this screen has been shown.
    requireAppDelegate().comingFromAIScreen = true;
    overrideUserInterfaceStyle = kit::UserInterfaceStyle::Light;
    applyReadingPageStyle();
    if (myTextView) myTextView->setText(kProgressText);
    startAnalysis();
}

void ExploreSessionAI::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    auto* nav = navigationController();
    // The title hides while a visible navigation bar shows the title, and it shows when there is
    // no navigation controller.
    if (auto* title = view()->viewNamed("sessionAnalysisTitle")) title->setHidden(nav && !nav->navigationBarHidden);
}

void ExploreSessionAI::applyReadingPageStyle() {
    applyReadingPage(*this, viewInside.get().get(), myTextView.get().get());
}

std::string ExploreSessionAI::analysisPrompt() const {
    std::string pairs;
    const size_t n = std::min(paramQuestions.size(), paramAnswer.size());
    // For example, three questions and two answers give two "Question:'…' Response: '…' " pieces,
    // and the third question is left out.
    for (size_t i = 0; i < n; ++i) pairs += "Question:'" + paramQuestions[i] + "' Response: '" + paramAnswer[i] + "' ";
    return kInstruction + pairs;
}

void ExploreSessionAI::startAnalysis() {
    auto service = ChatServiceConfig::current();
    client = std::make_shared<ChatGPTAPI>(service.apiKey, service.model, "You are a helpful assistant", 0.5, service);
    // This strong pointer is captured by the callbacks, which keeps the screen alive until they
    // have run.
    auto self = std::static_pointer_cast<ExploreSessionAI>(shared_from_this());

    // The request job runs on the main queue, after this view-loaded step.
    kit::DispatchQueue::main().async([self, api = client] {
        kit::log("Inicio call to ChatGPT");
        kit::log("Num de questions are " + std::to_string(self->paramQuestions.size()));
        const std::string prompt = self->analysisPrompt();
        kit::log("The strEllaborate is " + prompt);
        api->sendPrompt(prompt, [self](kit::Result<std::string> reply) {
            if (reply) {
                // A success hides the overlay only if it is still showing, since the timed label
                // steps do not hide it.
                if (self->myTextView) self->myTextView->setText(kHeading + *reply);
                if (self->myHud && self->myHud->isShowing()) self->myHud->hide(true);
                kit::log(*reply);
                return;
            }
            kit::log(reply.error().localizedDescription());
            // A failed analysis says so instead of waiting for ever.
            if (self->myHud && self->myHud->isShowing()) self->myHud->hide(true);
            // On failure the progress text is replaced, so the screen never keeps waiting.
            if (self->myTextView) self->myTextView->setText(failureText("analysis", reply.error()));
        });
    });

    myHud = kit::ProgressHUD::show(view().get(), true);
    myHud->setLabelText("Analyzing session...");
    myHud->userInteractionEnabled = false;
    myHud->setDetailsLabelText("Please wait");
    myHud->show(true);
    // The label steps run at two and four seconds whether or not the reply has come. Each step
    // checks myHud first.
    kit::DispatchQueue::main().asyncAfter(2.0, [self] {
        if (self->myHud) self->myHud->setLabelText("Analyzing context...");
        kit::DispatchQueue::main().asyncAfter(2.0, [self] {
            if (self->myHud) self->myHud->setLabelText("Analyzing grammar...");
        });
    });
}
