/*
 * Keeps the application's local notification requests in memory, sorted by fire date, and stores
 * them in a JSON file together with the authorisation answer. A single run-loop task is armed for
 * the earliest request. open() loads and checks the file, shows what fell due meanwhile and arms
 * that task. add() and removeAllPendingNotificationRequests() change the list, write at once and
 * re-arm. deliverDue() takes what is due, schedules a batched save and re-arms, then shows outside
 * the lock. Authorisation comes from the stored answer, the configuration or an alert on the main
 * queue; every completion is posted to m_queue, and methods named …Locked expect m_mutex to be
 * held.
 */
#include "kit/services/UserNotificationCenter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/core/StoredFile.h"
#include "kit/core/Value.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/NavigationController.h"

#ifdef UMBRA_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

namespace kit {

namespace {

// The name written to the file; NotDetermined, or any value outside the enum, falls out of the
// switch to "notDetermined".
const char* statusKey(NotificationAuthorizationStatus s) {
    switch (s) {
        case NotificationAuthorizationStatus::Denied:
            return "denied";
        case NotificationAuthorizationStatus::Authorized:
            return "authorized";
        case NotificationAuthorizationStatus::Provisional:
            return "provisional";
        case NotificationAuthorizationStatus::Ephemeral:
            return "ephemeral";
        case NotificationAuthorizationStatus::NotDetermined:
            break;
    }
    return "notDetermined";
}

// Accepts the file's names and also the configuration's "allow" and "deny". Anything else, the
// empty string included, gives nullopt, so the caller can refuse the file or the setting.
std::optional<NotificationAuthorizationStatus> statusFromKey(const std::string& s) {
    if (s == "notDetermined") return NotificationAuthorizationStatus::NotDetermined;
    if (s == "denied" || s == "deny") return NotificationAuthorizationStatus::Denied;
    if (s == "authorized" || s == "allow") return NotificationAuthorizationStatus::Authorized;
    if (s == "provisional") return NotificationAuthorizationStatus::Provisional;
    if (s == "ephemeral") return NotificationAuthorizationStatus::Ephemeral;
    return std::nullopt;
}

// The badge is written only when set, widened to 64 bits. fireDate is stored so that a reload
// keeps the absolute due time instead of restarting the interval.
Value requestValue(const NotificationRequest& r) {
    Value::Dictionary d;
    d["identifier"] = r.identifier;
    d["title"] = r.content.title;
    d["subtitle"] = r.content.subtitle;
    d["body"] = r.content.body;
    if (r.content.badge) d["badge"] = static_cast<std::int64_t>(*r.content.badge);
    d["timeInterval"] = r.timeInterval;
    d["repeats"] = r.repeats;
    d["fireDate"] = r.fireDate;
    return Value(std::move(d));
}

// identifier, fireDate and timeInterval are required. The three texts default to empty, and a text
// field that is not a string counts as absent.
std::optional<NotificationRequest> requestFromValue(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    const auto& d = v.asDictionary();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = d.find(key);
        if (it == d.end() || !it->second.isString()) return std::nullopt;
        return it->second.asString();
    };
    auto number = [&](const char* key) -> std::optional<double> {
        auto it = d.find(key);
        return it == d.end() ? std::nullopt : it->second.toDouble();
    };
    NotificationRequest r;
    auto id = text("identifier");
    auto fire = number("fireDate");
    auto interval = number("timeInterval");
    // Any of the three missing makes the entry malformed; open() then refuses the whole file
    // rather than dropping just this entry.
    if (!id || !fire || !interval) return std::nullopt;
    r.identifier = *id;
    r.content.title = text("title").value_or("");
    r.content.subtitle = text("subtitle").value_or("");
    r.content.body = text("body").value_or("");
    if (auto b = number("badge")) {
        // A badge is a count: a negative one, or one beyond an int (1e308, 4294967296), is left
        // out, never wrapped round into another number.
        if (*b >= 0 && *b <= std::numeric_limits<int>::max())
            r.content.badge = static_cast<int>(*b);
        else
            log(
                fmt::format("UserNotificationCenter: the badge of the pending notification \"{}\" ({}) is out of "
                            "range; it is left out",
                            r.identifier, *b));
    }
    r.timeInterval = *interval;
    r.fireDate = *fire;
    // repeats stays false when the key is absent, false, or not something toBool can read.
    if (auto it = d.find("repeats"); it != d.end() && it->second.toBool()) r.repeats = *it->second.toBool();
    return r;
}

// What add() refuses, and so does the file: a request needs an identifier and a finite interval
// above zero, of at least a minute when it repeats (the platform's rule), and a badge is a count.
std::optional<std::string> intervalProblem(const NotificationRequest& r) {
    // The order of checks matters. !(x > 0) also catches NaN, so NaN gets this message, and
    // infinity passes here and is caught next. A repeating interval of 30 gets the third message.
    if (!(r.timeInterval > 0)) return "The time interval must be greater than 0";
    if (!std::isfinite(r.timeInterval)) return "The time interval must be a finite number";
    if (r.repeats && r.timeInterval < 60) return "The time interval must be at least 60 if repeating";
    if (r.identifier.empty()) return "A notification request needs an identifier";
    if (r.content.badge && *r.content.badge < 0) return "The badge must not be negative";
    return std::nullopt;
}

// A repeating request's next date after `now`: the first fireDate + k * interval past it, worked
// out at once (a date far in the past would take for ever one interval at a time). Where the
// numbers are too far apart for that to be exact, the next interval from now.
double nextFireDate(const NotificationRequest& r, double now) {
    // Example: fireDate 100, interval 60, now 250 gives steps = floor(150 / 60) + 1 = 3 and next =
    // 280, which lies within (250, 310]. A fireDate exactly equal to now moves one interval on.
    if (r.fireDate > now) return r.fireDate;
    double steps = std::floor((now - r.fireDate) / r.timeInterval) + 1;
    double next = r.fireDate + steps * r.timeInterval;
    // When rounding with huge magnitudes puts next at or before now, or more than an interval past
    // it, fall back. Comparisons with NaN are false, so a NaN also takes the fallback.
    if (!(next > now) || !(next <= now + r.timeInterval)) next = now + r.timeInterval;
    return next;
}

// Gives e.g. "Notification: Title - Sub: Body", with empty parts left out. This is also the text
// recorded in m_delivered.
std::string consoleText(const NotificationRequest& r) {
    std::string s = "Notification: " + r.content.title;
    if (!r.content.subtitle.empty()) s += " - " + r.content.subtitle;
    if (!r.content.body.empty()) s += ": " + r.content.body;
    return s;
}

// Shows the notification on the desktop; false when there is no notification service.
bool showOnDesktop(const NotificationRequest& r) {
#ifdef UMBRA_HAVE_LIBNOTIFY
    // Without a session bus there is no service to reach (and trying would only wait).
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return false;
    // A function-local static, so notify_init runs once per process; a failure is remembered and
    // never retried.
    static const bool ready = notify_init("Umbrascope");
    if (!ready) return false;
    std::string summary = r.content.title;
    if (!r.content.subtitle.empty()) summary += " - " + r.content.subtitle;
    NotifyNotification* n = notify_notification_new(summary.c_str(), r.content.body.c_str(), nullptr);
    if (!n) return false;
    GError* error = nullptr;
    bool shown = notify_notification_show(n, &error);
    // Only the show call's return value decides the result; the error is freed so it does not
    // leak.
    if (error) g_error_free(error);
    g_object_unref(G_OBJECT(n));
    return shown;
#else
    (void)r;
    return false;
#endif
}

// Walks from the key window's root through each presented controller to the topmost one, so the
// alert appears over whatever is showing. Null when there is no key window or root.
ViewController* topController() {
    auto* w = Application::shared().keyWindow();
    ViewController* vc = w ? w->rootViewController().get() : nullptr;
    while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}

}  // namespace

UserNotificationCenter& UserNotificationCenter::current() {
    // Allocated and never deleted, so it is not destroyed at exit while queued tasks, the
    // termination observer or captured `this` pointers may still use it.
    static UserNotificationCenter* centre = new UserNotificationCenter();  // outlives the queues' users
    return *centre;
}

UserNotificationCenter::UserNotificationCenter() = default;

void UserNotificationCenter::open(std::optional<std::filesystem::path> file) {
    std::vector<NotificationRequest> overdue;
    {
        std::lock_guard lock(m_mutex);
        m_file = file ? *file : Paths::dataDir() / "notifications.json";
        // Cleared before reading, so a missing or refused file leaves no requests and
        // NotDetermined.
        m_pending.clear();
        m_status = NotificationAuthorizationStatus::NotDetermined;
        auto stored = readStoredFile(m_file, kMaxFileBytes, "UserNotificationCenter");
        bool changed = false;
        // Only a file that was read is used. It is parsed into locals first, so a refused file
        // changes nothing in memory.
        if (stored.state == StoredFile::State::Read) {
            std::string error;
            std::vector<NotificationRequest> pending;
            NotificationAuthorizationStatus status = NotificationAuthorizationStatus::NotDetermined;
            const auto& d = stored.value.asDictionary();
            if (auto it = d.find("authorization"); it != d.end()) {
                auto s = it->second.isString() ? statusFromKey(it->second.asString()) : std::nullopt;
                if (s)
                    status = *s;
                else
                    error = "unknown authorization";
            }
            // An unknown authorization has already set an error, so the pending list is not looked
            // at.
            if (auto it = d.find("pending"); error.empty() && it != d.end()) {
                if (!it->second.isArray()) {
                    error = "pending is not a list";
                } else {
                    for (const auto& v : it->second.asArray()) {
                        auto r = requestFromValue(v);
                        if (!r) {
                            error = "a pending request is malformed";
                            break;
                        }
                        // A request add() would refuse goes, alone: the file cannot hold up the start.
                        auto problem = intervalProblem(*r);
                        if (!problem && !std::isfinite(r->fireDate)) problem = "The fire date must be a finite number";
                        if (problem) {
                            log("UserNotificationCenter: the pending notification \"" + r->identifier + "\" in " +
                                m_file.string() + " is dropped: " + *problem);
                            changed = true;
                            continue;
                        }
                        pending.push_back(*r);
                    }
                }
            }
            if (error.empty()) {
                m_status = status;
                m_pending = std::move(pending);
            } else {
                // On any error the whole file is refused and memory keeps the empty state set
                // above.
                stored.refuse(error);
            }
        }
        // While m_keepFile is set, writeLocked and saveLaterLocked never write.
        m_keepFile = stored.keepFile();
        if (stored.state != StoredFile::State::Read && stored.state != StoredFile::State::Missing)
            log("UserNotificationCenter: " + stored.describe("the notifications file", "no notification is pending"));
        // stable_sort keeps the file's order among equal dates. takeDueLocked and armLocked rely
        // on the front being the earliest.
        std::stable_sort(m_pending.begin(), m_pending.end(),
                         [](const auto& a, const auto& b) { return a.fireDate < b.fireDate; });
        // What fell due while the program was not running is shown now (not as arriving while the
        // application is in front), then leaves the file; a repeating one comes back.
        overdue = takeDueLocked(RunLoop::main().now());
        // Rewritten only when an entry was dropped or something was taken, so that one-offs leave
        // and repeating ones are stored at their next date.
        if (changed || !overdue.empty()) saveLocked();
        armLocked();
        // The token replaces any earlier observer; on termination, flush() writes a waiting save.
        m_termination = NotificationCenter::defaultCenter().observe(ApplicationWillTerminateNotification, nullptr,
                                                                    [this](const Notification&) { flush(); });
    }
    // Shown after the lock is released, because show() locks m_mutex itself and the mutex is not
    // recursive.
    for (const auto& r : overdue)
        show(r, NotificationOption::Alert | NotificationOption::Badge | NotificationOption::Sound);
}

void UserNotificationCenter::reset() {
    std::lock_guard lock(m_mutex);
    // Both run-loop tasks are cancelled first, so neither fires against the cleared state.
    if (m_deliveryTask) RunLoop::main().cancel(*m_deliveryTask);
    m_deliveryTask.reset();
    if (m_saveTask) RunLoop::main().cancel(*m_saveTask);
    m_saveTask.reset();
    m_termination.reset();
    m_file.clear();
    m_keepFile = false;
    m_pending.clear();
    m_delivered.clear();
    m_shownWhileAway.clear();
    m_delegate.reset();
    m_status = NotificationAuthorizationStatus::NotDetermined;
    m_asking = false;
    m_waitingForAnswer.clear();
    m_delivery = Delivery::Desktop;
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

NotificationAuthorizationStatus UserNotificationCenter::authorizationStatus() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void UserNotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion) {
    // The status is read now; the completion sees it later, on m_queue.
    NotificationSettings settings{authorizationStatus()};
    m_queue.async([completion = std::move(completion), settings] {
        if (completion) completion(settings);
    });
}

// The options argument is ignored.
void UserNotificationCenter::requestAuthorization(unsigned,
                                                  std::function<void(bool granted, std::optional<Error>)> completion) {
    std::unique_lock lock(m_mutex);
    if (m_status != NotificationAuthorizationStatus::NotDetermined) {
        // Already answered, so nothing is asked again. Only Authorized counts as granted;
        // Provisional and Ephemeral report false.
        bool granted = m_status == NotificationAuthorizationStatus::Authorized;
        lock.unlock();
        m_queue.async([completion = std::move(completion), granted] {
            if (completion) completion(granted, std::nullopt);
        });
        return;
    }
    auto configured = Config::shared().get("notificationAuthorization");
    if (!configured.empty()) {
        auto status = statusFromKey(configured);
        lock.unlock();
        // An unknown value, or "notDetermined", is an error, and the status stays NotDetermined so
        // a later request tries again.
        if (!status || *status == NotificationAuthorizationStatus::NotDetermined) {
            m_queue.async([completion = std::move(completion), configured] {
                if (completion)
                    completion(false, Error{"The setting notificationAuthorization must be allow, deny, provisional or "
                                            "ephemeral, not " +
                                            configured});
            });
            return;
        }
        answerAuthorization(*status, std::move(completion));
        return;
    }
    // Ask the person once; requests made while the question is up get the same answer.
    m_waitingForAnswer.push_back(std::move(completion));
    if (m_asking) return;
    m_asking = true;
    lock.unlock();
    // `this` is captured bare; the centre from current() is never destroyed.
    DispatchQueue::main().async([this] {
        auto* top = topController();
        // With no controller to present on, every waiting request fails. m_asking is cleared so
        // that a later request asks again.
        if (!top) {
            std::vector<std::function<void(bool, std::optional<Error>)>> waiting;
            {
                std::lock_guard l(m_mutex);
                m_asking = false;
                waiting.swap(m_waitingForAnswer);
            }
            for (auto& c : waiting)
                m_queue.async([c] {
                    if (c) c(false, Error{"There is no window to ask for permission to notify in"});
                });
            return;
        }
        auto alert = std::make_shared<AlertController>("\u201cUmbrascope\u201d Would Like to Send You Notifications",
                                                       "Notifications may include alerts, sounds, and icon badges. "
                                                       "These can be configured in Settings.");
        // The waiting list is swapped out under the lock, and each request is answered after the
        // lock is released, since answerAuthorization locks too.
        auto answer = [this](NotificationAuthorizationStatus status) {
            std::vector<std::function<void(bool, std::optional<Error>)>> waiting;
            {
                std::lock_guard l(m_mutex);
                m_asking = false;
                waiting.swap(m_waitingForAnswer);
            }
            for (auto& c : waiting) answerAuthorization(status, c);
        };
        alert->addAction({"Don't Allow", AlertActionStyle::Cancel,
                          [answer](const AlertAction&) { answer(NotificationAuthorizationStatus::Denied); }});
        alert->addAction({"Allow", AlertActionStyle::Default,
                          [answer](const AlertAction&) { answer(NotificationAuthorizationStatus::Authorized); }});
        top->present(alert, true);
    });
}

void UserNotificationCenter::answerAuthorization(NotificationAuthorizationStatus status,
                                                 std::function<void(bool, std::optional<Error>)> completion) {
    {
        std::lock_guard lock(m_mutex);
        // Only the first answer is kept and saved. Later calls report the stored answer, whatever
        // `status` they were given.
        if (m_status == NotificationAuthorizationStatus::NotDetermined) {
            m_status = status;
            saveLocked();
        }
        status = m_status;
    }
    bool granted = status == NotificationAuthorizationStatus::Authorized;
    m_queue.async([completion = std::move(completion), granted] {
        if (completion) completion(granted, std::nullopt);
    });
}

void UserNotificationCenter::add(NotificationRequest request, std::function<void(std::optional<Error>)> completion) {
    std::optional<Error> error;
    // Validated before taking the lock; an invalid request changes nothing and still gets its
    // completion.
    if (auto problem = intervalProblem(request)) error = Error{*problem};
    if (!error) {
        std::lock_guard lock(m_mutex);
        auto before = m_pending;
        // The caller's fireDate is overwritten: added at now 1000 with interval 90, it is due at
        // 1090.
        request.fireDate = RunLoop::main().now() + request.timeInterval;
        // Removing the same identifier first is what makes a later request replace an earlier one.
        std::erase_if(m_pending, [&](const auto& r) { return r.identifier == request.identifier; });
        // upper_bound keeps the list sorted and puts the request after others with an equal date,
        // so ties stay in the order they were added.
        auto at = std::upper_bound(m_pending.begin(), m_pending.end(), request.fireDate,
                                   [](double d, const auto& r) { return d < r.fireDate; });
        m_pending.insert(at, std::move(request));
        // A failed write restores the previous list, so memory matches the file. armLocked runs
        // either way. With no file, or with m_keepFile set, writeLocked reports success without
        // writing.
        if (auto st = writeLocked(); !st) {
            m_pending = std::move(before);
            error = Error{"The notification could not be stored: " + st.error().description};
        }
        armLocked();
    }
    m_queue.async([completion = std::move(completion), error] {
        if (completion) completion(error);
    });
}

void UserNotificationCenter::removeAllPendingNotificationRequests() {
    std::lock_guard lock(m_mutex);
    m_pending.clear();
    // A failed write here is only logged; the list stays empty in memory.
    saveLocked();
    armLocked();
}

std::vector<NotificationRequest> UserNotificationCenter::pendingRequests() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}

std::vector<std::string> UserNotificationCenter::delivered() const {
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

Status UserNotificationCenter::writeLocked() {
    if (m_file.empty() || m_keepFile) return {};  // a file we could not read is never replaced
    Value::Array list;
    for (const auto& r : m_pending) list.push_back(requestValue(r));
    Value::Dictionary d{{"authorization", statusKey(m_status)}, {"pending", std::move(list)}};
    auto st = writeFileAtomically(m_file, Value(std::move(d)).toJson(1));
    // The whole state is written: the deliveries' changes with it.
    if (st && m_saveTask) {
        RunLoop::main().cancel(*m_saveTask);
        m_saveTask.reset();
    }
    return st;
}

void UserNotificationCenter::saveLaterLocked() {
    // At most one save is waiting; deliveries made before it runs join it.
    if (m_saveTask || m_file.empty() || m_keepFile) return;
    m_saveTask = RunLoop::main().schedule(RunLoop::main().now() + kDeliverySaveDelay, [this] {
        std::lock_guard lock(m_mutex);
        m_saveTask.reset();
        saveLocked();
    });
}

void UserNotificationCenter::flush() {
    std::lock_guard lock(m_mutex);
    // Writes only when a delivery save is waiting; calls have already written their own changes.
    if (m_saveTask) saveLocked();
}

void UserNotificationCenter::saveLocked() {
    if (auto st = writeLocked(); !st) log("UserNotificationCenter: " + st.error().description);
}

void UserNotificationCenter::armLocked() {
    auto& loop = RunLoop::main();
    // Only one delivery task exists. It is re-armed for the front request on every change, and
    // none is left when the list is empty.
    if (m_deliveryTask) loop.cancel(*m_deliveryTask);
    m_deliveryTask.reset();
    if (m_pending.empty()) return;
    m_deliveryTask = loop.schedule(m_pending.front().fireDate, [this] { deliverDue(); });
}

std::vector<NotificationRequest> UserNotificationCenter::takeDueLocked(double now) {
    // Requests whose fireDate equals now count as due.
    auto split = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& r) { return r.fireDate > now; });
    std::vector<NotificationRequest> due(m_pending.begin(), split);
    m_pending.erase(m_pending.begin(), split);
    // A repeating request comes back after its interval.
    for (auto r : due)
        if (r.repeats) {
            // Each due repeating request goes back into the sorted list at its next date after
            // now, as a copy; `due` keeps the date that fired.
            r.fireDate = nextFireDate(r, now);
            auto at = std::upper_bound(m_pending.begin(), m_pending.end(), r.fireDate,
                                       [](double d, const auto& p) { return d < p.fireDate; });
            m_pending.insert(at, r);
        }
    return due;
}

void UserNotificationCenter::deliverDue() {
    std::vector<NotificationRequest> due;
    {
        std::lock_guard lock(m_mutex);
        // The task has fired, so its id must not be cancelled later.
        m_deliveryTask.reset();
        due = takeDueLocked(RunLoop::main().now());
        // Deliveries save through the delayed task rather than writing at once.
        if (!due.empty()) saveLaterLocked();
        armLocked();
        // While the program is away (not in front), a repeating reminder is shown once however
        // many of its intervals pass: 9 000 reminders a minute would otherwise bring 9 000
        // notifications a minute until it is back.
        if (!Application::shared().isActive()) {
            const auto away = Application::shared().activations();
            std::erase_if(due, [&](const NotificationRequest& r) {
                if (!r.repeats) return false;
                // The value stored per identifier marks the away period in which the request was
                // last shown. With activations() at 5, the first interval is shown and the next
                // ones are dropped; once activations() gives a different value, it is shown again.
                auto [it, first] = m_shownWhileAway.try_emplace(r.identifier, away);
                if (!first && it->second == away) return true;
                it->second = away;
                return false;
            });
        }
    }
    for (const auto& r : due) {
        // isActive is asked again outside the lock, so it may differ from the check above.
        auto delegate = Application::shared().isActive() ? this->delegate() : nullptr;
        if (Application::shared().isActive()) {
            // Such a request is neither recorded in m_delivered nor sent to the desktop.
            if (!delegate) {
                log("Notification " + r.identifier + " arrived while the application is in front: not shown");
                continue;
            }
            // The delegate answers on any thread; the answer is applied on the main queue. The
            // answer holds nothing of the delegate.
            delegate->willPresentNotification(r, [this, r](unsigned options) {
                // Whatever thread the delegate answers on, show() runs on the main queue, with its
                // own copy of the request.
                DispatchQueue::main().async([this, r, options] { show(r, options); });
            });
        } else {
            show(r, NotificationOption::Alert | NotificationOption::Badge | NotificationOption::Sound);
        }
    }
}

void UserNotificationCenter::show(const NotificationRequest& r, unsigned options) {
    // Without the Alert bit nothing is recorded or shown; only the badge can change.
    if (options & NotificationOption::Alert) {
        auto text = consoleText(r);
        {
            std::lock_guard lock(m_mutex);
            m_delivered.push_back(text);
        }
        // Goes to the console when delivery is set to Console or when the desktop service did not
        // show it.
        if (m_delivery == Delivery::Console || !showOnDesktop(r)) log(text);
    }
    // The badge is set only when the options ask for it and the request carries one.
    if ((options & NotificationOption::Badge) && r.content.badge)
        Application::shared().applicationIconBadgeNumber = *r.content.badge;
}

}  // namespace kit
