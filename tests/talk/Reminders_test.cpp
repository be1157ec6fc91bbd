// The reminders: the rotation of the session talker's four texts, both variants' requests, every
// authorisation status, and the notification centre's pending set on disk.
#include "talk/Reminders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "TestSupport.h"
#include "kit/core/Config.h"
#include "kit/core/Device.h"
#include "kit/core/UserDefaults.h"
#include "kit/services/UserNotificationCenter.h"
#include "ui/SettingsKeys.h"

namespace {

// Each test gets a notification centre that delivers to the console and keeps its pending set in
// the test's home folder. TearDown also clears the shared Config, so an authorisation answer set
// in one test does not reach the next.
class RemindersTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The centre comes from a shared accessor, so it is reset before being given this test's
        // delivery mode and file.
        centre().reset();
        centre().setDelivery(kit::UserNotificationCenter::Delivery::Console);
        centre().open(home() / "notifications.json");
    }
    void TearDown() override {
        centre().reset();
        kit::Config::shared().clear();
        KitTest::TearDown();
    }
    static kit::UserNotificationCenter& centre() { return kit::UserNotificationCenter::current(); }
    // Lets the centre's queue finish what it was given.
    void settle() {
        // Repeats the wait-then-run pair three times, so work queued while due items run is also
        // drained.
        for (int i = 0; i < 3; ++i) {
            centre().queue().waitUntilIdle();
            runDue();
        }
    }
};

TEST_F(RemindersTest, RotationForStoredCounters) {
    struct Case {
        std::optional<kit::Value> stored;
        std::int64_t counter;
        int first;
    };
    // Stored 3 gives counter 4 and first 0 (4 mod 4); -7 gives -6 and first 2; the int64 maximum,
    // a string and 2.5 all start again at 0.
    const Case cases[] = {
        {std::nullopt, 0, 0},
        {kit::Value(0), 1, 1},
        {kit::Value(1), 2, 2},
        {kit::Value(3), 4, 0},
        {kit::Value(-7), -6, 2},
        {kit::Value(static_cast<long long>(std::numeric_limits<std::int64_t>::max())), 0, 0},
        {kit::Value("seven"), 0, 0},
        {kit::Value(2.5), 0, 0},
    };
    for (const auto& c : cases) {
        auto r = reminderRotation(c.stored);
        EXPECT_EQ(r.counter, c.counter);
        EXPECT_EQ(r.first, c.first);
        EXPECT_GE(r.first, 0);
        EXPECT_LE(r.first, 3);
    }
    // 864000 s is ten days, 86400 s is one day and 259200 s is three days.
    EXPECT_EQ(reminderDelay(0, 1), 864000);
    EXPECT_EQ(reminderDelay(1, 1), 86400);
    EXPECT_EQ(reminderDelay(3, 2), 259200);
}

TEST_F(RemindersTest, SessionVariantRotatesAndStoresTheCounterBack) {
    kit::UserDefaults::standard().setString(SettingsKey::openAppCounter, "not a number");
    // The stored counter is not a number, so the rotation starts at 0 and stores 0 back.
    scheduleSessionReminders();
    settle();
    auto pending = centre().pendingRequests();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0].identifier, "zorezivari_local_notification1");
    EXPECT_EQ(pending[0].content.body, "You've a missed call. Received attempt to contact you");
    EXPECT_EQ(pending[0].timeInterval, 86400);
    EXPECT_FALSE(pending[0].content.badge);
    EXPECT_EQ(pending[3].identifier, "zorezivari_local_notification4");
    EXPECT_EQ(kit::UserDefaults::standard().integer(SettingsKey::openAppCounter), 0);
    // Counter 0 is read back, so this pass starts one along: notification2 comes first, and
    // notification1 moves to the last slot with the ten-day delay.
    scheduleSessionReminders();
    settle();
    pending = centre().pendingRequests();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0].identifier, "zorezivari_local_notification2");
    EXPECT_EQ(pending[3].identifier, "zorezivari_local_notification1");
    EXPECT_EQ(pending[3].timeInterval, 864000);
}

TEST_F(RemindersTest, QuestionVariantReplacesTheSetWithSeededPhrasesAndBadge) {
    scheduleSessionReminders();
    // Called after the session variant, so the question set must replace the four pending requests
    // rather than add to them.
    scheduleQuestionReminders();
    settle();
    auto pending = centre().pendingRequests();
    ASSERT_EQ(pending.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pending[i].identifier, reminderIdentifier(i));
        EXPECT_EQ(pending[i].timeInterval, kReminderDelays[i]);
        EXPECT_EQ(pending[i].content.badge, 1);
        EXPECT_EQ(pending[i].content.title, "Veilvox");
        EXPECT_NE(std::find(notificationMessages.begin(), notificationMessages.end(), pending[i].content.body),
                  notificationMessages.end());
    }
    EXPECT_TRUE(consoleHas("Frases are:"));
}

TEST_F(RemindersTest, EveryAuthorisationStatus) {
    struct Case {
        const char* answer;
        size_t pending;
        const char* line;
    };
    const Case cases[] = {{"allow", 4, nullptr},
                          {"deny", 0, "Application Not Allowed to Display Notifications"},
                          {"provisional", 0, "Case provisional. Not authorized"},
                          {"ephemeral", 0, "Case ephemeral: Not authorized"}};
    for (const auto& c : cases) {
        centre().reset();
        // Each answer gets its own file, so a status kept by an earlier case cannot carry over.
        centre().open(home() / (std::string(c.answer) + ".json"));
        kit::Config::shared().set("notificationAuthorization", c.answer);
        prepareReminders(ReminderVariant::Question);  // the first time: the configured answer
        settle();
        prepareReminders(ReminderVariant::Question);  // then: the status kept
        settle();
        EXPECT_EQ(centre().pendingRequests().size(), c.pending) << c.answer;
        if (c.line) {
            EXPECT_TRUE(consoleHas(c.line)) << c.answer;
        }
    }
}

TEST_F(RemindersTest, SessionRemindersOnlyOnATablet) {
    kit::Config::shared().set("notificationAuthorization", "allow");
    prepareReminders(ReminderVariant::Session);
    settle();
    EXPECT_TRUE(centre().pendingRequests().empty());
    // Only after the device idiom becomes Pad does the session variant schedule its four requests.
    kit::Device::current().idiom = kit::Idiom::Pad;
    prepareReminders(ReminderVariant::Session);
    settle();
    EXPECT_EQ(centre().pendingRequests().size(), 4u);
}

TEST_F(RemindersTest, PendingSetSurvivesARestartAndIsDeliveredWhenOverdue) {
    kit::Config::shared().set("notificationAuthorization", "allow");
    prepareReminders(ReminderVariant::Question);
    settle();
    ASSERT_EQ(centre().pendingRequests().size(), 4u);
    // The centre is reset and reopened on the same file, as if the program were restarted.
    centre().reset();
    centre().setDelivery(kit::UserNotificationCenter::Delivery::Console);
    advance(86400 * 4);  // the program was not running
    centre().open(home() / "notifications.json");
    EXPECT_EQ(centre().authorizationStatus(), kit::NotificationAuthorizationStatus::Authorized);
    runDue();
    EXPECT_EQ(centre().delivered().size(), 2u);  // the 1- and 3-day ones
    EXPECT_EQ(centre().pendingRequests().size(), 2u);
    // Eleven days in all passes every remaining delay, including the ten-day one.
    advance(86400 * 7);
    EXPECT_EQ(centre().delivered().size(), 4u);
    EXPECT_TRUE(centre().pendingRequests().empty());
}

TEST_F(RemindersTest, ACorruptFileIsSetAside) {
    centre().reset();
    { std::ofstream(home() / "bad.json") << "{ not json"; }
    centre().open(home() / "bad.json");
    EXPECT_TRUE(centre().pendingRequests().empty());
    // The unreadable file is moved aside under a `.corrupt` suffix, and the centre starts empty
    // and undetermined.
    EXPECT_TRUE(std::filesystem::exists(home() / "bad.json.corrupt"));
    EXPECT_EQ(centre().authorizationStatus(), kit::NotificationAuthorizationStatus::NotDetermined);
}

}  // namespace
