/*
 * Schedules the local reminder notifications of the two talkers. prepareReminders checks the
 * notification permission and, when allowed, runs one of the two schedulers. Each scheduler first
 * removes every pending request, then adds four one-shot requests built by makeRequest and sent
 * through addReporting. The session scheduler advances the stored openAppCounter; its remainder
 * modulo 4 picks which fixed body arrives after one day, and reminderDelay spreads the other three
 * over 3, 5 and 10 days. The question scheduler draws four random phrases and gives them the
 * delays in table order. Both variants use the identifiers for indices 0...3, so whichever ran
 * last owns them.
 */
#include "talk/Reminders.h"

#include <limits>

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Random.h"
#include "kit/core/UserDefaults.h"
#include "kit/services/UserNotificationCenter.h"
#include "ui/SettingsKeys.h"

const std::array<std::string_view, 4> sessionReminderBodies = {
    "You've a missed call. Received attempt to contact you", "Just contact again. All I feel is love",
    "You received a call. Don't want to be contacted anymore?", "Your concerns maybe could be solved"};

const std::array<std::string_view, 100> notificationMessages = {"Today, choose the path of peace",
                                                                "Light guides your daily steps",
                                                                "Trust in your deep intuition",
                                                                "Ancestors watch over your actions",
                                                                "Find peace in small moments",
                                                                "Answers come in silence",
                                                                "Today is a gift, open it",
                                                                "Love will always guide",
                                                                "Learn from each mistake made",
                                                                "Hear the wind, it brings messages",
                                                                "The moon knows your secrets",
                                                                "You're stronger than you think",
                                                                "Today, the universe conspires with you",
                                                                "Let go of what hurts",
                                                                "You're loved from the other side",
                                                                "Do not fear, you're always protected",
                                                                "Keep moving forward with firm faith",
                                                                "The past is a lesson, not an anchor",
                                                                "Love never truly leaves",
                                                                "Feel, not everything is seen",
                                                                "Your dreams carry messages, listen",
                                                                "The sun will shine for you tomorrow",
                                                                "Let the truth shine bright",
                                                                "You're the master of your fate",
                                                                "Every cycle has its end",
                                                                "Build bridges, not walls",
                                                                "Life is constant change",
                                                                "You're a mirror of the universe",
                                                                "Be thankful, even challenges teach",
                                                                "Stars whisper nighttime secrets",
                                                                "All pain eventually fades",
                                                                "Love without conditions or fears",
                                                                "Nature offers you answers",
                                                                "Today, embrace simplicity",
                                                                "Your soul knows the way",
                                                                "Hope is your beacon",
                                                                "Make decisions from the heart",
                                                                "Old souls guide you",
                                                                "Acknowledge your inner light always",
                                                                "Mystery unveils with patience",
                                                                "Each day is a blessing",
                                                                "Follow the river of intuition",
                                                                "Wisdom resides within you",
                                                                "You're not alone in this",
                                                                "Every darkness has its dawn",
                                                                "Remember, every end is a beginning",
                                                                "Love transcends all dimensions",
                                                                "You have guardians in the shadows",
                                                                "Laughter heals the soul",
                                                                "Challenges mold your spirit",
                                                                "You're part of something bigger",
                                                                "Time is the best counselor",
                                                                "You're the light in the dark",
                                                                "Wind whispers guide",
                                                                "Believe in daily magic",
                                                                "Every step counts, keep going",
                                                                "Today, the universe embraces you",
                                                                "Your energy attracts what it emits",
                                                                "You're a beacon of hope",
                                                                "Love is the true compass",
                                                                "Tears water your growth",
                                                                "Dreams are hidden portals",
                                                                "Loved ones are always near",
                                                                "Everything happens for a reason",
                                                                "Seek beauty in simplicity",
                                                                "Stars guide your nights",
                                                                "Your essence is eternally bright",
                                                                "Each day, a new opportunity",
                                                                "Love is the universal language",
                                                                "Your actions reflect your soul",
                                                                "Today, listen more, speak less",
                                                                "Signs are all around you",
                                                                "Faith moves internal mountains",
                                                                "Your ancestors walk with you",
                                                                "Silence holds the answers",
                                                                "Protect your energy and spirit",
                                                                "Life mirrors you",
                                                                "Your wishes are heard above",
                                                                "Forgiveness frees the soul",
                                                                "Truth always finds the light",
                                                                "You're a spiritual warrior",
                                                                "Open your heart to the universe",
                                                                "Signs guide you daily",
                                                                "Love, live, laugh, repeat",
                                                                "The path reveals itself walking",
                                                                "Beings of light surround you",
                                                                "Gratitude shifts perspectives",
                                                                "You're a reflection of the cosmos",
                                                                "Listen to the stars' song",
                                                                "Memories feed the soul",
                                                                "Each night brings a new day",
                                                                "Love is eternal and infinite",
                                                                "Your light shines across dimensions",
                                                                "Fear is illusion, move forward",
                                                                "Your guides stand by your side",
                                                                "Life is a beautiful mystery",
                                                                "Intuition is your inner compass",
                                                                "Every obstacle is a lesson",
                                                                "Ruzuris protect you daily",
                                                                "Your actions speak louder"};

// Numbering is one-based: request 0 gives the suffix "1" and request 3 gives "4".
std::string reminderIdentifier(int request) {
    return "zorezivari_local_notification" + std::to_string(request + 1);
}

// A stored 5 gives the counter 6 and first 2. An absent or non-integer value gives the counter 0
// and first 0, so the very first Start puts body 0 at one day.
ReminderRotation reminderRotation(const std::optional<kit::Value>& stored) {
    std::int64_t n = 0;
    if (stored && stored->isInteger()) {
        std::int64_t v = stored->asInteger();
        // The top of the range starts again at 0 rather than overflowing.
        n = v == std::numeric_limits<std::int64_t>::max() ? 0 : v + 1;
    }
    // The mathematical residue: a negative counter still gives 0...3.
    int k = static_cast<int>(((n % 4) + 4) % 4);
    return {n, k};
}

// The delay index is how many places `request` sits after `first`, going round 0...3. With first
// 2, request 2 gets index 0 (86400 s, one day), 3 gets index 1 (three days), 0 gets index 2
// (432000 s, five days) and 1 gets index 3 (ten days).
double reminderDelay(int request, int first) {
    // The +4 and second modulo keep the index in 0...3 when request is less than first: (0 - 2) %
    // 4 is -2, which becomes 2.
    int steps = ((request - first) % 4 + 4) % 4;
    return kReminderDelays[static_cast<size_t>(steps)];
}

namespace {

// Builds one non-repeating, time-interval request. The title and subtitle are the shared
// constants, and `index` sets the identifier. A std::nullopt badge leaves the badge unset, so only
// the question reminders set it.
kit::NotificationRequest makeRequest(int index, std::string_view body, double delay, std::optional<int> badge) {
    kit::NotificationRequest r;
    r.identifier = reminderIdentifier(index);
    r.content.title = std::string(kReminderTitle);
    r.content.subtitle = std::string(kReminderSubtitle);
    r.content.body = std::string(body);
    r.content.badge = badge;
    r.timeInterval = delay;
    r.repeats = false;
    return r;
}

// Hands the request to the centre without waiting. A failure is only written to the log, so the
// scheduler goes on with the remaining requests either way.
void addReporting(kit::NotificationRequest r) {
    kit::UserNotificationCenter::current().add(std::move(r), [](std::optional<kit::Error> error) {
        if (error)
            kit::log("Unable to Add Notification Request (" + error->description + ", " + error->description + ")");
    });
}

}  // namespace

// Every pending request of the application is removed first, so repeated Starts replace the
// reminders rather than piling them up. This also removes any question reminders.
void scheduleSessionReminders() {
    auto& centre = kit::UserNotificationCenter::current();
    centre.removeAllPendingNotificationRequests();
    auto& defaults = kit::UserDefaults::standard();
    auto stored = defaults.object(SettingsKey::openAppCounter);
    // The rotation is computed before the counter is written back, so it always uses the previous
    // run's stored value.
    auto rotation = reminderRotation(stored);
    // The two log lines appear only when an integer was stored; a first run logs just the
    // remainder.
    if (stored && stored->isInteger()) {
        kit::log("openAppCounter app was: " + std::to_string(stored->asInteger()));
        kit::log("openAppCounter app NOW is: " + std::to_string(rotation.counter));
    }
    // The counter is written back on every call, including the first (as 0). The next Start
    // therefore moves the one-day body forward by one.
    defaults.setInteger(SettingsKey::openAppCounter, rotation.counter);
    kit::log("counterIncr % 4 == " + std::to_string(rotation.first));
    // In the order of their delays, the one-day request first.
    for (int step = 0; step < 4; ++step) {
        int request = (rotation.first + step) % 4;
        addReporting(makeRequest(request, sessionReminderBodies[static_cast<size_t>(request)],
                                 reminderDelay(request, rotation.first), std::nullopt));
    }
}

// Clears every pending request of the application, including the session reminders, before adding
// its own four.
void scheduleQuestionReminders() {
    auto& centre = kit::UserNotificationCenter::current();
    centre.removeAllPendingNotificationRequests();
    std::array<std::string_view, 4> phrases;
    // Each of the four slots is drawn on its own, and nothing stops two slots from getting the
    // same phrase.
    for (auto& p : phrases) p = notificationMessages[kit::Random::shared().uniform(100)];
    kit::log("Frases are:");
    for (auto p : phrases) kit::log(p);
    // Slot i gets request index i and kReminderDelays[i], so the delays follow table order with no
    // rotation. All four set the badge to 1.
    for (int i = 0; i < 4; ++i)
        addReporting(makeRequest(i, phrases[static_cast<size_t>(i)], kReminderDelays[static_cast<size_t>(i)], 1));
}

// On a phone the session variant returns before any permission check, so nothing is removed or
// scheduled there. The question variant runs on every device.
void prepareReminders(ReminderVariant variant) {
    if (variant == ReminderVariant::Session && !kit::Device::current().isPad()) return;
    auto& centre = kit::UserNotificationCenter::current();
    // A plain function pointer is chosen, so the callbacks capture no object and have nothing to
    // outlive.
    auto schedule = variant == ReminderVariant::Session ? &scheduleSessionReminders : &scheduleQuestionReminders;
    centre.getNotificationSettings([schedule](kit::NotificationSettings settings) {
        switch (settings.authorizationStatus) {
            case kit::NotificationAuthorizationStatus::NotDetermined:
                // The first time, the user is asked for badge, sound and alert permission, and
                // scheduling waits for the answer.
                kit::UserNotificationCenter::current().requestAuthorization(
                    kit::NotificationOption::Badge | kit::NotificationOption::Sound | kit::NotificationOption::Alert,
                    [schedule](bool granted, std::optional<kit::Error> error) {
                        if (error)
                            kit::log("Request Authorization Failed (" + error->description + ", " + error->description +
                                     ")");
                        // The logged error does not stop anything; the `granted` flag alone
                        // decides whether the reminders are scheduled.
                        if (granted) schedule();
                    });
                break;
            // When denied, nothing is removed, so any reminders that were already pending stay as
            // they are.
            case kit::NotificationAuthorizationStatus::Denied:
                kit::log("Application Not Allowed to Display Notifications");
                break;
            case kit::NotificationAuthorizationStatus::Authorized:
                schedule();
                break;
            // Provisional and ephemeral permission are treated as not allowed: they are logged and
            // nothing is scheduled.
            case kit::NotificationAuthorizationStatus::Provisional:
                kit::log("Case provisional. Not authorized");
                break;
            case kit::NotificationAuthorizationStatus::Ephemeral:
                kit::log("Case ephemeral: Not authorized");
                break;
        }
    });
}
