#pragma once
#include <any>
#include <functional>
#include <optional>
#include <string>

#include "kit/core/Result.h"

// A speech recorder a listening screen can drive: it listens, hands out the recognised text as
// it grows (the final flag marks a run's last text) and reports failures. The handlers may run
// on any queue; a handler that touches the interface moves to the main queue itself.
class Recordable {
public:
    // The text so far, whether it is the run's last, and custom data (empty when there is none).
    using TextHandler = std::function<void(const std::string& text, bool isFinal, const std::any& customData)>;
    using ErrorHandler = std::function<void(const std::optional<kit::Error>& error)>;
    // True exactly when speech recognition is authorised.
    using AuthorizationHandler = std::function<void(bool authorized)>;

    virtual ~Recordable() = default;

    // Asks for authorisation, then listens; a start while already listening changes nothing.
    virtual void startRecording(TextHandler textHandler, ErrorHandler errorHandler) = 0;
    // Ends listening; harmless while idle.
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;
    virtual void requestAuthorization(AuthorizationHandler handler) = 0;
};
