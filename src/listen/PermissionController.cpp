/*
 * Maps the system's microphone record permission and speech-recognition authorisation onto the
 * shared three-state PermissionStatus, reading each from the system again on every currentStatus
 * call. It also wraps each system request so the answer reaches the caller in the same three
 * states. permissionStatuses reads every controller in a list once and keeps the list's order.
 */
#include "listen/PermissionController.h"

// Granted and Denied map straight across; every other record-permission value falls to
// undetermined.
PermissionStatus MicrophonePermissionController::status(kit::AudioSessionRecordPermission permission) {
    switch (permission) {
        case kit::AudioSessionRecordPermission::Granted:
            return PermissionStatus::granted;
        case kit::AudioSessionRecordPermission::Denied:
            return PermissionStatus::denied;
        default:
            return PermissionStatus::undetermined;
    }
}

PermissionStatus MicrophonePermissionController::currentStatus() const {
    return status(kit::AudioSession::sharedInstance().recordPermission());
}

void MicrophonePermissionController::requestPermission(std::function<void(PermissionStatus)> completion) const {
    // The completion is moved into the callback, and an empty completion is skipped. The system
    // answers with a bool here, so a microphone request reports granted or denied, never
    // undetermined.
    kit::AudioSession::sharedInstance().requestRecordPermission([completion = std::move(completion)](bool granted) {
        if (completion) completion(granted ? PermissionStatus::granted : PermissionStatus::denied);
    });
}

// Restricted folds into denied, so callers cannot tell a restriction from a refusal.
PermissionStatus SpeechRecognitionPermissionController::status(kit::SpeechRecognizerAuthorizationStatus authorization) {
    switch (authorization) {
        case kit::SpeechRecognizerAuthorizationStatus::NotDetermined:
            return PermissionStatus::undetermined;
        case kit::SpeechRecognizerAuthorizationStatus::Denied:
        case kit::SpeechRecognizerAuthorizationStatus::Restricted:
            return PermissionStatus::denied;
        case kit::SpeechRecognizerAuthorizationStatus::Authorized:
            return PermissionStatus::granted;
    }
    return PermissionStatus::undetermined;  // a value this program does not know
}

PermissionStatus SpeechRecognitionPermissionController::currentStatus() const {
    return status(kit::SpeechRecognizer::authorizationStatus());
}

void SpeechRecognitionPermissionController::requestPermission(std::function<void(PermissionStatus)> completion) const {
    kit::SpeechRecognizer::requestAuthorization(
        [completion = std::move(completion)](kit::SpeechRecognizerAuthorizationStatus s) {
            // The request's answer goes through the same static mapping as currentStatus, so both
            // paths agree on every value.
            if (completion) completion(status(s));
        });
}

std::vector<PermissionStatus> permissionStatuses(const PermissionList& controllers) {
    std::vector<PermissionStatus> out;
    // One allocation for the whole list; an empty list gives an empty vector.
    out.reserve(controllers.size());
    for (const auto& c : controllers) out.push_back(c->currentStatus());
    return out;
}
