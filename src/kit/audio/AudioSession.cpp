/*
 * Keeps the process-wide session's category, mode, options and active flag behind one mutex.
 * setCategory and setActive first look for a failure injected for their operation; if there is
 * one, they return it and leave the state and change count untouched. reset() clears injected
 * failures and restores the member defaults, and sharedInstance() registers it as a process-reset
 * hook. Record permission is read from, and asked of, the permission store's microphone entry.
 */
#include "kit/audio/AudioSession.h"

#include "kit/core/ProcessState.h"
#include "kit/services/PermissionStore.h"

namespace kit {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    // The static initialiser runs only once, so the reset hook is registered once, on the first
    // call.
    static const bool registered = registerProcessReset([] { session.reset(); });
    (void)registered;
    return session;
}

Status AudioSession::setCategory(AudioSessionCategory category, AudioSessionMode mode,
                                 AudioSessionCategoryOptions options) {
    std::lock_guard lock(m_mutex);
    // An injected failure is returned as is, so category, mode, options and m_changes keep their
    // old values.
    if (auto it = m_failures.find(Operation::SetCategory); it != m_failures.end()) return it->second;
    m_category = category;
    m_mode = mode;
    m_options = options;
    // Counted on every successful call, even one that sets the values already held.
    ++m_changes;
    return {};
}

Status AudioSession::setActive(bool active, AudioSessionSetActiveOptions) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_failures.find(Operation::SetActive); it != m_failures.end()) return it->second;
    m_active = active;
    ++m_changes;
    return {};
}

AudioSessionCategory AudioSession::category() const {
    std::lock_guard lock(m_mutex);
    return m_category;
}
AudioSessionMode AudioSession::mode() const {
    std::lock_guard lock(m_mutex);
    return m_mode;
}
AudioSessionCategoryOptions AudioSession::categoryOptions() const {
    std::lock_guard lock(m_mutex);
    return m_options;
}
bool AudioSession::isActive() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}
int AudioSession::changeCount() const {
    std::lock_guard lock(m_mutex);
    return m_changes;
}

void AudioSession::injectFailure(Operation op, Error error) {
    std::lock_guard lock(m_mutex);
    m_failures[op] = std::move(error);
}

void AudioSession::clearFailures() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

void AudioSession::reset() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
    m_category = AudioSessionCategory::SoloAmbient;
    m_mode = AudioSessionMode::Default;
    m_options = AudioSessionCategoryOptions::None;
    m_active = false;
    m_changes = 0;
}

AudioSessionRecordPermission AudioSession::recordPermission() const {
    // Denied and Restricted both map to Denied, and only Granted maps to Granted; Undecided, or
    // any state not listed, falls through to Undetermined.
    switch (PermissionStore::shared().state(PermissionKind::Microphone)) {
        case PermissionState::Granted:
            return AudioSessionRecordPermission::Granted;
        case PermissionState::Denied:
        case PermissionState::Restricted:
            return AudioSessionRecordPermission::Denied;
        case PermissionState::Undecided:
            break;
    }
    return AudioSessionRecordPermission::Undetermined;
}

void AudioSession::requestRecordPermission(std::function<void(bool)> completion) {
    PermissionStore::shared().request(PermissionKind::Microphone,
                                      [completion = std::move(completion)](PermissionState s) {
                                          // A null completion is skipped; the flag is true only
                                          // for Granted, so Denied or Restricted give false.
                                          if (completion) completion(s == PermissionState::Granted);
                                      });
}

}  // namespace kit
