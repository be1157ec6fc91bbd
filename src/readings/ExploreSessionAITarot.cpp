/*
 * Turns a drawn tarot spread into one prompt, sends it to the chat service and shows the
 * interpretation. viewDidLoad creates the overlay and calls startInterpretation, which relies on
 * sendRequest. sendRequest builds the prompt with tarotPrompt. An empty prompt shows kProblemText
 * and returns "", and nothing is sent. Otherwise the request is queued on the main queue holding
 * only a weak pointer to the screen. The overlay then runs for a fixed four seconds, independent
 * of the reply. Failures are logged by error domain and reported through onRequestFailed.
 */
#include "readings/ExploreSessionAITarot.h"

#include <algorithm>

#include "app/AppDelegate.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Json.h"
#include "kit/ui/Storyboard.h"
#include "readings/ChatGPTAPI.h"
#include "readings/ReadingPageStyle.h"
#include "ui/Helpers.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(ExploreSessionAITarot);

ExploreSessionAITarot::ExploreSessionAITarot() {
    outlet("viewInside", viewInside);
    outlet("myTextView", myTextView);
    // The close action dismisses this screen or pops it from its navigation stack.
    action("actionClose", [this](kit::View*) { dismissOrPop(*this, true); });
}

void ExploreSessionAITarot::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    myHud = kit::ProgressHUD::show(view().get(), true);
    myHud->show(false);
    requireAppDelegate().comingFromAIScreen = true;
    overrideUserInterfaceStyle = kit::UserInterfaceStyle::Light;
    applyReadingPageStyle();
    if (myTextView) myTextView->setText(kProgressText);
    startInterpretation();
}

void ExploreSessionAITarot::applyReadingPageStyle() {
    applyReadingPage(*this, viewInside.get().get(), myTextView.get().get());
}

void ExploreSessionAITarot::startInterpretation() {
    // Only "OK" counts as started. On "" the overlay is hidden at once, and the problem text is
    // already showing.
    if (sendRequest() != "OK") {
        if (myHud) myHud->hide(true);
        return;
    }
    myHud->setLabelText("Analyzing session...");
    myHud->setDetailsLabelText("Please wait");
    myHud->show(true);
    // The timed steps hold the screen until the overlay goes, four seconds from now.
    auto self = std::static_pointer_cast<ExploreSessionAITarot>(shared_from_this());
    // The steps take 1.5 + 1.5 + 1.0 = 4 seconds, and the overlay hides then whether or not the
    // reply has come. The strong self keeps the screen alive until the last step.
    kit::DispatchQueue::main().asyncAfter(1.5, [self] {
        self->myHud->setLabelText("Analyzing context...");
        kit::DispatchQueue::main().asyncAfter(1.5, [self] {
            self->myHud->setLabelText("Analyzing environment...");
            kit::DispatchQueue::main().asyncAfter(1.0, [self] { self->myHud->hide(true); });
        });
    });
}

std::string ExploreSessionAITarot::tarotPrompt() const {
    // Names in slot order; the two lists are paired up to the shorter one.
    const size_t n = std::min(selectedName.size(), selectedTag.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        auto it = std::find(selectedTag.begin(), selectedTag.begin() + static_cast<std::ptrdiff_t>(n),
                            static_cast<std::int64_t>(2001 + i));
        size_t at =
            it == selectedTag.begin() + static_cast<std::ptrdiff_t>(n) ? n - 1 : size_t(it - selectedTag.begin());
        names.push_back(selectedName[at]);
        kit::log("Voy a añadir " + names.back() + ". Está en el tag " + std::to_string(selectedTag[i]));
    }
    const std::string country = savedCountry();
    kit::log("* * * The country is " + country + " * * *");
    // Kind 1 needs exactly three names and kind 2 exactly six, and any other kind gives "". The
    // question text goes only into the three-card prompt, while the pyramid prompt carries only
    // the country.
    if (tipoTirada == 1) {
        if (names.size() != 3) {
            kit::log("Error: Distinto de 3 en nameCardList. There are " + std::to_string(names.size()) + " cards");
            return "";
        }
        return std::string(kOpening) + textQuestion + kLanguage + country + kClosing + "The first card (left) is " +
               names[0] + ", the second card (center) is  " + names[1] + ", and the third card (right) is " + names[2];
    }
    if (tipoTirada == 2) {
        if (names.size() != 6) {
            kit::log("Error: Distinto de 6 en nameCardList.");
            return "";
        }
        return std::string(kPyramidOpening) + country + kClosing + "The top card is " + names[0] +
               ", the second row (from left to right) is  " + names[1] + ", and  " + names[2] +
               " .The base row (from left to right) is " + names[3] + ", " + names[4] + ", " + names[5];
    }
    return "";
}

namespace {

// URL errors log their code, decoding errors their description, and any other error its
// description plus its domain and code when the domain is not empty.
void logFailure(const kit::Error& e) {
    kit::log("Error al enviar el mensaje: " + e.localizedDescription());
    if (e.domain == kit::UrlError::domain)
        kit::log("Function sendRequest. URL error: " + std::to_string(e.code));
    else if (e.domain == kit::json::decodingDomain)
        kit::log("Function sendRequest. Decoding error: " + e.localizedDescription());
    else
        kit::log("Function sendRequest. Error desconocido: " + e.description +
                 (e.domain.empty() ? "" : " (" + e.domain + " " + std::to_string(e.code) + ")"));
}

}  // namespace

std::string ExploreSessionAITarot::sendRequest() {
    auto service = ChatServiceConfig::current();
    auto api = std::make_shared<ChatGPTAPI>(service.apiKey, service.model, "You are a helpful assistant", 0.5, service);
    const std::string prompt = tarotPrompt();
    if (prompt.empty()) {
        if (myTextView) myTextView->setText(kProblemText);
        return "";
    }
    // The weak pointer keeps the request from holding the screen alive. A closed screen therefore
    // gets no update.
    std::weak_ptr<ExploreSessionAITarot> weak = std::static_pointer_cast<ExploreSessionAITarot>(shared_from_this());
    kit::DispatchQueue::main().async([weak, api, prompt] {
        // If the screen is gone before the job runs, nothing is sent.
        if (!weak.lock()) {
            kit::log("Self es nil, saliendo de la tarea.");
            return;
        }
        kit::log("The strEllaborate is " + prompt);
        api->sendPrompt(prompt, [weak](kit::Result<std::string> reply) {
            if (reply) {
                // The text is set in another main-queue step, and the weak pointer is checked
                // again there. Blank lines are appended after the reply.
                kit::DispatchQueue::main().async([weak, text = *reply] {
                    if (auto self = weak.lock(); self && self->myTextView)
                        self->myTextView->setText(text + "\n \n \n \n");
                });
                return;
            }
            logFailure(reply.error());
            // A failed interpretation says so, and the spread may be sent again.
            if (auto self = weak.lock()) {
                if (self->myTextView) self->myTextView->setText(failureText("interpretation", reply.error()));
                if (self->onRequestFailed) self->onRequestFailed();
            }
        });
    });
    // "OK" means the request was queued, not that a reply arrived.
    return "OK";
}
