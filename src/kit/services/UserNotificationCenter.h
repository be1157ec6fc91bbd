#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/core/Dispatch.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Result.h"
#include "kit/core/RunLoop.h"

namespace kit {

enum class NotificationAuthorizationStatus {
    NotDetermined = 0,
    Denied = 1,
    Authorized = 2,
    Provisional = 3,
    Ephemeral = 4
};

// Option bits of an authorisation request and of a presentation.
namespace NotificationOption {
inline constexpr unsigned Badge = 1;
inline constexpr unsigned Sound = 2;
inline constexpr unsigned Alert = 4;
}  // namespace NotificationOption

struct NotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    std::optional<int> badge;  // the application's badge number on delivery
};

// A request with a time-interval trigger: due `timeInterval` seconds after it was added.
struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    double timeInterval = 0;
    bool repeats = false;
    double fireDate = 0;  // set when added (the run loop's clock)
};

struct NotificationSettings {
    NotificationAuthorizationStatus authorizationStatus = NotificationAuthorizationStatus::NotDetermined;
};

// Told when a notification arrives while the application is in front; it answers with the
// presentation options (NotificationOption bits) through the completion.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void willPresentNotification(const NotificationRequest& request,
                                         std::function<void(unsigned options)> completion) = 0;
};

// Local notifications of the application (the platform's user-notification centre).
//
// Pending requests live in "notifications.json" in the data folder with the authorisation answer,
// written atomically; they survive restarts. A change made by a call is written at once; what
// deliveries change (a one-off leaves, a repeating one moves on) is written for all the
// deliveries of kDeliverySaveDelay seconds of the run loop's clock together, and at the
// application's termination: thousands of reminders due within a minute each rewriting the whole
// file would keep the disk and the main thread busy for longer than the minute. The file is kept as the settings
// file is: a corrupt one is set aside as "notifications.json.corrupt" (".1", ".2"... after that)
// with one console line, one that cannot be read is never replaced, and a request in it that
// add() would refuse is dropped with a console line. A request is replaced by a later one with the
// same identifier. A request that falls due while the program runs (on the run loop's clock) is
// delivered on the main thread: while the application is active a delegate chooses how it shows,
// otherwise it shows and sets the badge. One that fell due while the program was not running is
// shown when the centre opens, then removed. Showing goes to the desktop's notification service
// (libnotify) when there is one, else to one console line.
//
// The first authorisation request asks the person with an alert ("Allow", "Don't Allow") unless
// the configuration key "notificationAuthorization" (allow, deny, provisional, ephemeral)
// answers; the answer is kept. Completions run on the centre's own serial queue, never on the
// main thread, one at a time.
class UserNotificationCenter {
public:
    static UserNotificationCenter& current();

    // Loads the stored state from `file` (default: notifications.json in the data folder) and
    // arranges the deliveries. Called by the host at launch; tests call it with their own home.
    void open(std::optional<std::filesystem::path> file = std::nullopt);
    // Forgets everything in memory (tests): no file, no requests, no delegate.
    void reset();
    // Writes what deliveries changed and is not saved yet (the application's termination does).
    void flush();
    static constexpr double kDeliverySaveDelay = 10.0;

    // The delegate is held weakly.
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;

    void getNotificationSettings(std::function<void(NotificationSettings)> completion);
    void requestAuthorization(unsigned options, std::function<void(bool granted, std::optional<Error>)> completion);
    void add(NotificationRequest request, std::function<void(std::optional<Error>)> completion = nullptr);
    void removeAllPendingNotificationRequests();
    // The pending requests in the order of their fire dates (a snapshot; any thread).
    std::vector<NotificationRequest> pendingRequests() const;
    NotificationAuthorizationStatus authorizationStatus() const;

    // Where shown notifications go: the desktop's service when available (default), or always
    // the console (tests).
    enum class Delivery { Desktop, Console };
    void setDelivery(Delivery d) { m_delivery = d; }
    // The notifications shown so far in this run, as their console text (tests, tours).
    std::vector<std::string> delivered() const;

    DispatchQueue& queue() { return m_queue; }

private:
    UserNotificationCenter();
    Status writeLocked();
    void saveLocked();
    // Deliveries changed the requests: they are saved with the next write, at the latest
    // kDeliverySaveDelay seconds from now.
    void saveLaterLocked();
    void armLocked();
    // Removes the requests due at `now` (a repeating one comes back at its next date).
    std::vector<NotificationRequest> takeDueLocked(double now);
    void deliverDue();
    void show(const NotificationRequest& r, unsigned options);
    void answerAuthorization(NotificationAuthorizationStatus status,
                             std::function<void(bool, std::optional<Error>)> completion);

    mutable std::mutex m_mutex;
    DispatchQueue m_queue{"notification-center"};
    std::filesystem::path m_file;
    bool m_keepFile = false;  // the file could not be read or set aside: never replace it
    static constexpr std::size_t kMaxFileBytes = 16 << 20;
    NotificationAuthorizationStatus m_status = NotificationAuthorizationStatus::NotDetermined;
    std::vector<NotificationRequest> m_pending;
    std::vector<std::string> m_delivered;
    // Repeating requests shown while the application was away, with the application's
    // activations() then: one is shown once for each time the application is away.
    std::unordered_map<std::string, std::uint64_t> m_shownWhileAway;
    std::weak_ptr<UserNotificationCenterDelegate> m_delegate;
    std::optional<RunLoop::TaskId> m_deliveryTask;
    std::optional<RunLoop::TaskId> m_saveTask;  // the deliveries' save waiting
    ObserverToken m_termination;
    Delivery m_delivery = Delivery::Desktop;
    bool m_asking = false;
    std::vector<std::function<void(bool, std::optional<Error>)>> m_waitingForAnswer;
};

}  // namespace kit
