/*
 * Keeps the microphone and speech-recognition states in one mutex-guarded store that loads lazily.
 * The first read takes the states from permissions.json, lays the configuration settings over them
 * and reads the prompt policy. Each change goes through saveLocked, which writes JSON unless the
 * file was found unusable. request answers at once when the permission is decided or the policy is
 * Allow or Deny. Otherwise it queues the completion for that kind and shows one prompt whose
 * answer settles every queued request. Completions always run on the global queue.
 */
#include "kit/services/PermissionStore.h"

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/core/ProcessState.h"
#include "kit/core/StoredFile.h"
#include "kit/core/Value.h"

namespace kit {

namespace {

// Per-kind names. states is indexed by the PermissionState value, so its order must match the
// enum: Undecided, Denied, Restricted, Granted.
struct Names {
    const char* fileKey;
    const char* configKey;
    // Configuration (and file) names of Undecided, Denied, Restricted, Granted; null where the
    // permission has no such state.
    const char* states[4];
};

const Names& namesOf(PermissionKind kind) {
    static const Names microphone{"microphone", "microphonePermission", {"undetermined", "denied", nullptr, "granted"}};
    static const Names speech{
        "speechRecognition", "speechRecognitionPermission", {"notDetermined", "denied", "restricted", "authorized"}};
    // Every kind other than Microphone takes the speech names.
    return kind == PermissionKind::Microphone ? microphone : speech;
}

std::optional<PermissionState> parseState(PermissionKind kind, const std::string& text) {
    const auto& n = namesOf(kind);
    // The array position becomes the state, so speech "restricted" is position 2, which is
    // Restricted. Null entries are skipped, which makes microphone "restricted" unparseable.
    for (int i = 0; i < 4; ++i)
        if (n.states[i] && text == n.states[i]) return static_cast<PermissionState>(i);
    return std::nullopt;
}

// Joins only the non-null names; for the microphone this gives "undetermined, denied, granted".
std::string acceptedValues(PermissionKind kind) {
    std::string out;
    for (const char* s : namesOf(kind).states)
        if (s) out += (out.empty() ? "" : ", ") + std::string(s);
    return out;
}

// Slot used in both m_states and m_waiting.
int index(PermissionKind kind) {
    return kind == PermissionKind::Microphone ? 0 : 1;
}

// 64 << 10 is 65536 bytes, the largest file readStoredFile is asked to accept.
constexpr std::size_t kMaxFileBytes = 64 << 10;

}  // namespace

PermissionStore& PermissionStore::shared() {
    static auto* store = new PermissionStore();  // lives for the whole process
    static const bool registered = registerProcessReset([] { store->reset(); });
    (void)registered;
    return *store;
}

std::filesystem::path PermissionStore::file() {
    return Paths::configDir() / "permissions.json";
}

void PermissionStore::reset() {
    std::lock_guard lock(m_mutex);
    m_loaded = false;
    m_keepFile = false;
    m_states[0] = m_states[1] = PermissionState::Undecided;
    m_policy = PermissionPromptPolicy::Ask;
    // Queued completions are dropped without being called. The installed prompter is kept.
    m_waiting[0].clear();
    m_waiting[1].clear();
}

void PermissionStore::loadLocked() {
    // Runs once until reset. Every caller holds m_mutex around it.
    if (m_loaded) return;
    m_loaded = true;
    // States start as Undecided, so a missing file, or a key that is absent or not a string,
    // leaves that permission undecided.
    m_states[0] = m_states[1] = PermissionState::Undecided;
    auto stored = readStoredFile(file(), kMaxFileBytes, "Permissions");
    // readStoredFile decides whether the file must be left alone; saveLocked then skips writing.
    m_keepFile = stored.keepFile();
    if (stored.state == StoredFile::State::Read) {
        const auto& dict = stored.value.asDictionary();
        for (auto kind : {PermissionKind::Microphone, PermissionKind::SpeechRecognition}) {
            auto it = dict.find(namesOf(kind).fileKey);
            if (it == dict.end() || !it->second.isString()) continue;
            if (auto s = parseState(kind, it->second.asString())) m_states[index(kind)] = *s;
        }
    } else if (stored.state != StoredFile::State::Missing) {
        // A missing file is expected and silent; any other unread state gets one console line.
        log("Permissions: " + stored.describe("the file", "every permission reads as undecided"));
    }
    // The settings are applied after the file so they override it. A value that fails to parse is
    // logged and the file's state stays.
    for (auto kind : {PermissionKind::Microphone, PermissionKind::SpeechRecognition}) {
        const auto& n = namesOf(kind);
        auto value = Config::shared().get(n.configKey);
        if (value.empty()) continue;
        if (auto s = parseState(kind, value))
            m_states[index(kind)] = *s;
        else
            log(std::string("The setting ") + n.configKey + " \"" + value + "\" is not one of " + acceptedValues(kind) +
                "; it is ignored");
    }
    // The policy is derived afresh on each load; empty or "ask" means Ask.
    m_policy = PermissionPromptPolicy::Ask;
    auto prompts = Config::shared().get("permissionPrompts");
    if (prompts == "allow")
        m_policy = PermissionPromptPolicy::Allow;
    else if (prompts == "deny")
        m_policy = PermissionPromptPolicy::Deny;
    else if (!prompts.empty() && prompts != "ask")
        log("The setting permissionPrompts \"" + prompts + "\" is not one of ask, allow, deny; it is ignored");
}

void PermissionStore::saveLocked() {
    Value::Dictionary dict;
    for (auto kind : {PermissionKind::Microphone, PermissionKind::SpeechRecognition}) {
        const auto& n = namesOf(kind);
        // A state with no name for this kind falls back to the "denied" name at position 1.
        const char* name = n.states[static_cast<int>(m_states[index(kind)])];
        dict[n.fileKey] = Value(std::string(name ? name : n.states[1]));
    }
    // With m_keepFile set, changes stay in memory for this run only.
    if (m_keepFile) return;  // the answers hold for this run only
    const auto path = file();
    // (A folder that cannot be made fails the write, which says why.)
    (void)createFolders(path.parent_path());
    if (auto st = writeFileAtomically(path, Value(std::move(dict)).toJson(2)); !st)
        log("Permissions: the answers cannot be saved: the file " + st.error().description);
}

PermissionState PermissionStore::state(PermissionKind kind) {
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_states[index(kind)];
}

PermissionPromptPolicy PermissionStore::policy() {
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_policy;
}

void PermissionStore::set(PermissionKind kind, PermissionState state) {
    // The microphone has no restricted name, so Restricted is stored and saved as Denied.
    if (kind == PermissionKind::Microphone && state == PermissionState::Restricted) state = PermissionState::Denied;
    std::lock_guard lock(m_mutex);
    loadLocked();
    m_states[index(kind)] = state;
    saveLocked();
}

void PermissionStore::setPrompter(Prompter prompter) {
    std::lock_guard lock(m_mutex);
    m_prompter = std::move(prompter);
}

std::string PermissionStore::promptTitle(PermissionKind kind) {
    return kind == PermissionKind::Microphone ? "\u201CUmbrascope\u201D Would Like to Access the Microphone"
                                              : "\u201CUmbrascope\u201D Would Like to Access Speech Recognition";
}

std::string PermissionStore::promptMessage(PermissionKind kind) {
    return kind == PermissionKind::Microphone
               ? "The microphone records what you hear during an investigation."
               : "Speech is sent to on-device recognition to transcribe what the recordings say.";
}

void PermissionStore::request(PermissionKind kind, std::function<void(PermissionState)> completion) {
    // Posts to the global queue and does nothing for a null completion.
    auto answerLater = [](std::function<void(PermissionState)> done, PermissionState s) {
        if (done) DispatchQueue::global().async([done = std::move(done), s] { done(s); });
    };
    Prompter prompter;
    {
        std::lock_guard lock(m_mutex);
        loadLocked();
        const auto current = m_states[index(kind)];
        // Under Allow or Deny an undecided permission is settled by the policy and saved, so
        // Undecided with Deny becomes Denied. Decided states are returned as they are.
        if (current != PermissionState::Undecided || m_policy != PermissionPromptPolicy::Ask) {
            if (current == PermissionState::Undecided) {
                m_states[index(kind)] =
                    m_policy == PermissionPromptPolicy::Allow ? PermissionState::Granted : PermissionState::Denied;
                saveLocked();
            }
            answerLater(std::move(completion), m_states[index(kind)]);
            return;
        }
        // With no prompter the completion gets Undecided and nothing is saved.
        if (!m_prompter) {
            log("Permissions: no window to ask in; the permission stays undecided");
            answerLater(std::move(completion), current);
            return;
        }
        m_waiting[index(kind)].push_back(std::move(completion));
        // Only the first waiter of a kind shows the prompt; later requests join the queue and are
        // answered by the same callback.
        if (m_waiting[index(kind)].size() > 1) return;  // the prompt is already up
        // The prompter runs after the lock is released. Its answer callback locks m_mutex, and a
        // std::mutex cannot be locked twice by the same thread.
        prompter = m_prompter;
    }
    prompter(kind, [this, kind, answerLater](bool granted) {
        std::vector<std::function<void(PermissionState)>> waiting;
        PermissionState s;
        {
            std::lock_guard lock(m_mutex);
            loadLocked();
            // A decision recorded by set() while the prompt was up takes precedence over the
            // prompt's answer.
            if (m_states[index(kind)] == PermissionState::Undecided) {
                m_states[index(kind)] = granted ? PermissionState::Granted : PermissionState::Denied;
                saveLocked();
            }
            s = m_states[index(kind)];
            // Swapping empties the queue under the lock, so a later request opens a new prompt.
            // The taken completions are then called without the lock held.
            waiting.swap(m_waiting[index(kind)]);
        }
        for (auto& w : waiting) answerLater(std::move(w), s);
    });
}

}  // namespace kit
