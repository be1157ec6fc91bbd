#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Value.h"

// The four reminders a talker renews at Start: "Veilvox" notifications 1, 3, 5 and 10 days ahead.
// The session talker's carry four fixed texts whose order rotates with "openAppCounter"; the
// question talker's carry four phrases drawn from `notificationMessages` and set the badge to 1.
//
// Everything here runs on the notification centre's queue and touches only the centre, the
// user-defaults store and constant texts: never a screen, so a talker that is gone by the time a
// completion runs is not involved.

enum class ReminderVariant { Session, Question };

// The reminder step of a talker's Start: checks the permission (asking the first time) and, when
// allowed, schedules that talker's reminders. The session talker's step does nothing on a phone.
void prepareReminders(ReminderVariant variant);

// The two variants of scheduling (each replaces every pending request of the application).
void scheduleSessionReminders();
void scheduleQuestionReminders();

// The rotation of the session talker's reminders for a stored "openAppCounter" (absent or not an
// integer: none): the counter to store back, and the request (0...3) that comes after one day.
struct ReminderRotation {
    std::int64_t counter;
    int first;
};
ReminderRotation reminderRotation(const std::optional<kit::Value>& stored);

// The delay, in seconds, of request `request` (0...3) when request `first` comes after one day.
double reminderDelay(int request, int first);

inline constexpr std::array<double, 4> kReminderDelays = {86400, 259200, 432000, 864000};
inline constexpr std::string_view kReminderTitle = "Veilvox";
inline constexpr std::string_view kReminderSubtitle = "Message From The Afterlife";
std::string reminderIdentifier(int request);  // "zorezivari_local_notification1"...

extern const std::array<std::string_view, 4> sessionReminderBodies;
// The question talker's 100 reminder phrases.
extern const std::array<std::string_view, 100> notificationMessages;
