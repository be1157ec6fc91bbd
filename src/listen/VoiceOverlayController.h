#pragma once
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Result.h"
#include "listen/InputViewController.h"
#include "listen/PermissionController.h"
#include "listen/PermissionViewController.h"
#include "listen/Recordable.h"
#include "listen/VoiceUISettings.h"

// What the overlay tells the screen it serves about recognised speech.
class VoiceOverlayDelegate {
public:
    virtual ~VoiceOverlayDelegate() = default;
    virtual void speechUpdated(const std::optional<std::string>& text, std::optional<bool> isFinal,
                               const std::optional<kit::Error>& error) = 0;
};

// The permission gate of the listening screens: when the microphone or speech recognition is
// missing it presents the permission screen (to ask) or the no-permission screen (to send the
// user to the privacy page), and checks again each time such a screen closes through its handler.
class VoiceOverlayController : public std::enable_shared_from_this<VoiceOverlayController> {
public:
    using TextHandler = Recordable::TextHandler;
    using ErrorHandler = Recordable::ErrorHandler;
    using ResultScreenHandler = std::function<void(const std::string& text)>;
    // Makes the speech recorder; null when none can be made.
    using RecordableHandler = std::function<std::shared_ptr<Recordable>()>;

    // Microphone first, then speech recognition; the recorder is a SpeechController for the
    // device's locale.
    VoiceOverlayController();
    explicit VoiceOverlayController(PermissionList permissionControllers);
    VoiceOverlayController(RecordableHandler recordableHandler, PermissionList permissionControllers);

    // A SpeechController for the device's locale; for a locale it refuses, no recorder and the
    // refusal on the console.
    static std::shared_ptr<Recordable> makeSpeechController();

    std::shared_ptr<PermissionViewController> permissionViewController = std::make_shared<PermissionViewController>();
    std::shared_ptr<NoPermissionViewController> noPermissionViewController =
        std::make_shared<NoPermissionViewController>();
    RecordableHandler recordableHandler;
    std::weak_ptr<VoiceOverlayDelegate> delegate;
    TextHandler speechTextHandler;
    ErrorHandler speechErrorHandler;
    ResultScreenHandler speechResultScreenHandler;
    PermissionList permissionControllers;
    VoiceUISettings settings;
    // The listening screen, made with the overlay; shown by presentInputScreen.
    std::shared_ptr<InputViewController> inputViewController = std::make_shared<InputViewController>();
    bool addedNoPermissionBack = false;
    bool addedPermissionBack = false;
    std::any datasource;

    // Keeps the handlers and presents what the permissions still need over `presenting`.
    void start(kit::ViewController& presenting, TextHandler textHandler, ErrorHandler errorHandler,
               ResultScreenHandler resultScreenHandler = nullptr);
    bool areGranted() const;
    // Closes the listening screen, when it is up.
    void dismiss();
    // Shows the listening screen over `presenting` with the overlay's constants, settings, handlers,
    // delegate and a recorder from recordableHandler, listening at once. A screen that was shown before is replaced by
    // a new one.
    void presentInputScreen(kit::ViewController& presenting);
    void recheckPermissions(kit::ViewController& presenting);

private:
    void decide(kit::ViewController& presenting);
    void presentPermissionScreen(kit::ViewController& presenting);
    void presentNoPermissionScreen(kit::ViewController& presenting);
    void assignbackgroundPermission();
    void assignbackgroundnoPermission();
};
