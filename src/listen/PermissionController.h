#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "kit/audio/AudioSession.h"
#include "kit/audio/SpeechRecognizer.h"

// The state of one permission the listening screens need. A restriction reads as denied.
enum class PermissionStatus { granted, denied, undetermined };

struct PermissionStatusHash {
    std::size_t operator()(PermissionStatus s) const { return static_cast<std::size_t>(s); }
};

// One permission: its current status, read from the system each time, and the system's request.
class PermissionController {
public:
    virtual ~PermissionController() = default;
    virtual PermissionStatus currentStatus() const = 0;
    // The completion runs once, on the queue the system answers on (not the main queue).
    virtual void requestPermission(std::function<void(PermissionStatus)> completion) const = 0;
};

using PermissionList = std::vector<std::shared_ptr<const PermissionController>>;

// Microphone access.
class MicrophonePermissionController : public PermissionController {
public:
    static PermissionStatus status(kit::AudioSessionRecordPermission permission);
    PermissionStatus currentStatus() const override;
    void requestPermission(std::function<void(PermissionStatus)> completion) const override;
};

// Speech-recognition authorisation.
class SpeechRecognitionPermissionController : public PermissionController {
public:
    static PermissionStatus status(kit::SpeechRecognizerAuthorizationStatus authorization);
    PermissionStatus currentStatus() const override;
    void requestPermission(std::function<void(PermissionStatus)> completion) const override;
};

// The statuses of the list, in its order, each read once.
std::vector<PermissionStatus> permissionStatuses(const PermissionList& controllers);
