/*
 * Gates the listening screen behind the microphone and speech-recognition permissions. start keeps
 * the caller's handlers, runs decide once, and gives both permission screens one dismiss handler
 * that runs decide again whenever either closes, so the user loops through the screens until
 * everything is granted. Every screen is shown through presentLater, which queues the presentation
 * on the main queue. presentInputScreen is a separate step: it copies the overlay's settings,
 * handlers, delegate and a fresh recorder into the listening screen.
 */
#include "listen/VoiceOverlayController.h"

#include <algorithm>

#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/gfx/Image.h"
#include "kit/ui/widgets/ImageView.h"
#include "listen/SpeechController.h"

VoiceOverlayController::VoiceOverlayController()
    : VoiceOverlayController(PermissionList{std::make_shared<MicrophonePermissionController>(),
                                            std::make_shared<SpeechRecognitionPermissionController>()}) {}

VoiceOverlayController::VoiceOverlayController(PermissionList controllers)
    : VoiceOverlayController(&VoiceOverlayController::makeSpeechController, std::move(controllers)) {}

VoiceOverlayController::VoiceOverlayController(RecordableHandler recordable, PermissionList controllers)
    : recordableHandler(std::move(recordable)), permissionControllers(std::move(controllers)) {}

// SpeechController::make yields a value or an error; on error the description goes to the console
// and the caller gets null, so presentInputScreen can hand the screen a null speechController.
std::shared_ptr<Recordable> VoiceOverlayController::makeSpeechController() {
    auto controller = SpeechController::make();
    if (!controller) {
        kit::log(controller.error().localizedDescription());
        return nullptr;
    }
    return *controller;
}

void VoiceOverlayController::start(kit::ViewController& presenting, TextHandler textHandler, ErrorHandler errorHandler,
                                   ResultScreenHandler resultScreenHandler) {
    speechTextHandler = std::move(textHandler);
    speechErrorHandler = std::move(errorHandler);
    speechResultScreenHandler = std::move(resultScreenHandler);
    decide(presenting);
    // The handler holds the presenting screen weakly: held strongly it would keep the screen (which
    // owns this overlay, which owns the permission screens, which own the handler) alive forever.
    std::weak_ptr<VoiceOverlayController> weakSelf = weak_from_this();
    // Both sides are held weakly. If the overlay or the presenting screen is gone when a
    // permission screen closes, the handler does nothing.
    std::weak_ptr<kit::ViewController> weakScreen = presenting.weak_from_this();
    auto handler = [weakSelf, weakScreen] {
        auto self = weakSelf.lock();
        auto screen = weakScreen.lock();
        if (self && screen) self->recheckPermissions(*screen);
    };
    permissionViewController->dismissHandler = handler;
    noPermissionViewController->dismissHandler = handler;
}

// With an empty permission list this is true, because all_of over no statuses holds.
bool VoiceOverlayController::areGranted() const {
    auto statuses = permissionStatuses(permissionControllers);
    return std::all_of(statuses.begin(), statuses.end(),
                       [](PermissionStatus s) { return s == PermissionStatus::granted; });
}

void VoiceOverlayController::recheckPermissions(kit::ViewController& presenting) {
    decide(presenting);
}

// Any denied status wins over undetermined ones, since asking again cannot help: {granted, denied}
// and {undetermined, denied} both lead to the no-permission screen. {granted, undetermined} leads
// to the permission screen. With all granted, or no controllers at all, nothing is presented.
void VoiceOverlayController::decide(kit::ViewController& presenting) {
    auto statuses = permissionStatuses(permissionControllers);
    if (std::all_of(statuses.begin(), statuses.end(),
                    [](PermissionStatus s) { return s == PermissionStatus::granted; }))
        return;
    if (std::find(statuses.begin(), statuses.end(), PermissionStatus::denied) != statuses.end())
        presentNoPermissionScreen(presenting);
    else
        presentPermissionScreen(presenting);
}

namespace {
// The presenting screen is held weakly and the screen to show strongly. If the presenter is
// released before the queued block runs, nothing is presented.
void presentLater(kit::ViewController& presenting, std::shared_ptr<kit::ViewController> screen) {
    std::weak_ptr<kit::ViewController> weakScreen = presenting.weak_from_this();
    kit::DispatchQueue::main().async([weakScreen, screen = std::move(screen)] {
        if (auto p = weakScreen.lock()) p->present(screen, true);
    });
}

// The image fills the view's bounds and follows its size through the flexible mask. It is moved
// behind all existing subviews so the screen's contents draw over it.
void addBackground(kit::View& view) {
    auto image = kit::View::create<kit::ImageView>(view.bounds());
    image->name = "permissionBackground";
    image->setContentMode(kit::ContentMode::ScaleAspectFill);
    image->setClipsToBounds(true);
    image->setImage(kit::Image::named("backgroundSkull02"));
    image->setAlpha(0.4);
    image->autoresizingMask = kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight;
    image->setCenter(view.bounds().center());
    view.addSubview(image);
    view.sendSubviewToBack(image.get());
}
}  // namespace

// Only the permissions still undetermined are passed on, so the screen asks just for those. For
// example, with the microphone granted it lists speech recognition alone.
void VoiceOverlayController::presentPermissionScreen(kit::ViewController& presenting) {
    PermissionList undecided;
    for (const auto& c : permissionControllers)
        if (c->currentStatus() == PermissionStatus::undetermined) undecided.push_back(c);
    permissionViewController->permissionControllers = std::move(undecided);
    permissionViewController->constants = settings.layout.permissionScreen;
    // The flag keeps repeated presentations from stacking another background image onto the same
    // screen.
    if (!addedPermissionBack) {
        assignbackgroundPermission();
        addedPermissionBack = true;
    }
    presentLater(presenting, permissionViewController);
}

void VoiceOverlayController::presentNoPermissionScreen(kit::ViewController& presenting) {
    noPermissionViewController->constants = settings.layout.noPermissionScreen;
    if (!addedNoPermissionBack) {
        assignbackgroundnoPermission();
        addedNoPermissionBack = true;
    }
    presentLater(presenting, noPermissionViewController);
}

void VoiceOverlayController::assignbackgroundPermission() {
    addBackground(*permissionViewController->view());
}

void VoiceOverlayController::assignbackgroundnoPermission() {
    kit::log("assignbackgroundnoPermission: Trying to assign background image!");
    addBackground(*noPermissionViewController->view());
}

void VoiceOverlayController::dismiss() {
    if (inputViewController) inputViewController->dismiss(true);
}

// A screen whose view has already loaded is not reused; a new one is made instead.
void VoiceOverlayController::presentInputScreen(kit::ViewController& presenting) {
    if (!inputViewController || inputViewController->isViewLoaded())
        inputViewController = std::make_shared<InputViewController>();
    auto& screen = *inputViewController;
    screen.constants = settings.layout.inputScreen;
    // This copies the settings, but Layout holds its constants through shared_ptr, so the copy
    // shares them with the overlay. Later changes to the constants reach the screen; later changes
    // to switches such as autoStop do not.
    screen.settings = std::make_shared<VoiceUISettings>(settings);
    screen.speechTextHandler = speechTextHandler;
    screen.speechErrorHandler = speechErrorHandler;
    screen.speechResultScreenHandler = speechResultScreenHandler;
    screen.delegate = delegate;
    screen.speechController = recordableHandler ? recordableHandler() : nullptr;
    screen.modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
    presentLater(presenting, inputViewController);
}
