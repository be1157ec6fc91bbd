#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// The privacy permissions the program asks the user for.
enum class PermissionKind { Microphone, SpeechRecognition };

// A permission's state as the system keeps it.
enum class PermissionState { Undecided, Denied, Restricted, Granted };

// How an undecided permission is answered: the system prompt asks the user, or the answer is
// given at once (headless runs and tests).
enum class PermissionPromptPolicy { Ask, Allow, Deny };

// The system's record of the user's privacy answers. The answers persist across runs in
// "permissions.json" in the settings folder (written atomically); a corrupt file reads as
// undecided, is kept aside as "permissions.json.corrupt" and one console line says so.
//
// Configuration: "microphonePermission" (undetermined, denied, granted) and
// "speechRecognitionPermission" (notDetermined, denied, restricted, authorized) set a state at
// launch, over the stored one; "permissionPrompts" (ask, allow, deny; ask by default) decides how
// an undecided permission is answered. An unknown value gets a console line and is ignored.
//
// Requests answer on a background queue, as the system does.
class PermissionStore {
public:
    // Shows the system prompt for `kind` and calls `answer` once with the user's choice (on the
    // main queue). Installed by the application layer; without one an "ask" request stays
    // undecided.
    using Prompter = std::function<void(PermissionKind kind, std::function<void(bool granted)> answer)>;

    static PermissionStore& shared();

    PermissionState state(PermissionKind kind);
    // Records a decision (the privacy page's switches, a prompt's answer) and saves it.
    void set(PermissionKind kind, PermissionState state);
    // Asks for an undecided permission as the policy says; a decided one answers at once with
    // its state. `completion` runs on a background queue.
    void request(PermissionKind kind, std::function<void(PermissionState)> completion);
    PermissionPromptPolicy policy();

    void setPrompter(Prompter prompter);
    // The prompt's title and reason, as the system shows them.
    static std::string promptTitle(PermissionKind kind);
    static std::string promptMessage(PermissionKind kind);

    static std::filesystem::path file();
    // Forgets what was loaded (the next read loads the file and configuration again).
    void reset();

private:
    PermissionStore() = default;
    void loadLocked();
    void saveLocked();

    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_keepFile = false;  // the file could not be read or set aside: never replace it
    PermissionState m_states[2] = {PermissionState::Undecided, PermissionState::Undecided};
    PermissionPromptPolicy m_policy = PermissionPromptPolicy::Ask;
    Prompter m_prompter;
    // Requests waiting on a prompt that is up, per kind.
    std::vector<std::function<void(PermissionState)>> m_waiting[2];
};

}  // namespace kit
