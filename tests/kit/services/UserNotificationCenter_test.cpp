// The notification centre's file as a hostile user or a crashing machine leaves it: requests the
// centre would refuse, overdue reminders, and a file that is corrupt, unreadable or not a file.
#include "kit/services/UserNotificationCenter.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Value.h"
#include "kit/ui/Application.h"

using namespace kit;
namespace fs = std::filesystem;

namespace {

class UserNotificationCenterTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        centre().reset();
        centre().setDelivery(UserNotificationCenter::Delivery::Console);
    }
    void TearDown() override {
        Application::shared().resignActive();
        centre().reset();
        KitTest::TearDown();
    }
    static UserNotificationCenter& centre() { return UserNotificationCenter::current(); }
    fs::path file() const { return home() / "notifications.json"; }
    double now() const { return RunLoop::main().now(); }
    // A file holding `requests` (JSON objects) as pending.
    void writePending(const std::vector<std::string>& requests) {
        std::string list;
        for (const auto& r : requests) list += (list.empty() ? "" : ",") + r;
        std::ofstream(file()) << R"({"authorization": "authorized", "pending": [)" << list << "]}";
    }
    static std::string request(const std::string& id, double fireDate, double interval, bool repeats) {
        return Value(Value::Dictionary{{"identifier", id},
                                       {"title", "T " + id},
                                       {"fireDate", fireDate},
                                       {"timeInterval", interval},
                                       {"repeats", repeats}})
            .toJson();
    }
    std::vector<std::string> storedIds() const { return storedIds(file()); }
    static std::vector<std::string> storedIds(const fs::path& f) {
        std::ifstream in(f);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto v = Value::fromJson(text);
        std::vector<std::string> ids;
        if (!v || !v->isDictionary()) return ids;
        for (const auto& r : v->asDictionary().at("pending").asArray())
            ids.push_back(r.asDictionary().at("identifier").asString());
        return ids;
    }
    std::vector<std::string> pendingIds() const {
        std::vector<std::string> ids;
        for (const auto& r : centre().pendingRequests()) ids.push_back(r.identifier);
        return ids;
    }
};

// Each request the centre's add() would refuse is dropped from the file with a console line (it
// once looped for ever at every start); the good ones beside it stay. A repeating request far
// overdue is caught up in one step.
TEST_F(UserNotificationCenterTest, RequestsAddWouldRefuseAreDroppedAtOpen) {
    struct Case {
        const char* what;
        std::string request;
        const char* says;  // in the console line; null when the request is good
    };
    const double t = now();
    const std::vector<Case> cases = {
        {"repeating every 0 s", request("zero", t - 10, 0, true), "greater than 0"},
        {"repeating every 30 s", request("short", t + 10, 30, true), "at least 60 if repeating"},
        {"a negative interval", request("negative", t + 10, -5, false), "greater than 0"},
        {"no identifier", request("", t + 10, 60, false), "needs an identifier"},
        {"an interval of 1e308 that repeats", request("huge", t + 10, 1e308, true), nullptr},
        {"the earliest date, repeating", request("ancient", -1e308, 60, true), nullptr},
        {"the earliest date, once", request("once", -1e308, 60, false), nullptr},
        {"a good one", request("good", t + 100, 100, false), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        centre().reset();
        centre().setDelivery(UserNotificationCenter::Delivery::Console);
        Console::shared().clear();
        writePending({c.request, request("other", t + 500, 500, false)});
        centre().open(file());  // returns: nothing loops
        auto ids = pendingIds();
        if (c.says) {
            EXPECT_EQ(ids, std::vector<std::string>{"other"});
            EXPECT_EQ(storedIds(), std::vector<std::string>{"other"}) << "the dropped request leaves the file";
            auto lines = Console::shared().lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("is dropped"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(file().string()), std::string::npos) << lines[0];
            EXPECT_TRUE(fs::exists(file()));
            EXPECT_FALSE(fs::exists(file().string() + ".corrupt"));
        } else {
            EXPECT_NE(std::find(ids.begin(), ids.end(), "other"), ids.end());
            for (const auto& r : centre().pendingRequests()) {
                EXPECT_TRUE(std::isfinite(r.fireDate));
                EXPECT_GT(r.fireDate, now()) << r.identifier;
                if (r.repeats) {
                    EXPECT_LE(r.fireDate, now() + r.timeInterval) << r.identifier;
                }
            }
        }
    }
}

// The catch-up of a repeating request is exact where the numbers allow it: the next date of the
// series after now, however many intervals were missed.
TEST_F(UserNotificationCenterTest, ARepeatingRequestCatchesUpToItsSeries) {
    const double t = now();
    writePending({request("hourly", t - 3600 * 1000 - 600, 3600, true)});
    centre().open(file());
    ASSERT_EQ(centre().pendingRequests().size(), 1u);
    EXPECT_DOUBLE_EQ(centre().pendingRequests()[0].fireDate, t + 3000);
    EXPECT_EQ(centre().delivered(), std::vector<std::string>{"Notification: T hourly"}) << "missed ones show once";
}

// Reminders that fell due while the program was not running are shown at the start, even though
// the application is in front as soon as it launches, then leave the file.
TEST_F(UserNotificationCenterTest, RemindersDueBeforeTheStartAreDeliveredThenRemoved) {
    const double t = now();
    writePending({request("yesterday", t - 86400, 86400, false), request("weekly", t - 3600, 7 * 86400, true),
                  request("tomorrow", t + 86400, 86400, false)});
    centre().open(file());
    Application::shared().becomeActive();  // the launch follows the opening
    runDue();
    auto shown = centre().delivered();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Notification: T weekly", "Notification: T yesterday"}));
    EXPECT_TRUE(consoleHas("Notification: T yesterday"));
    EXPECT_EQ(pendingIds(), (std::vector<std::string>{"tomorrow", "weekly"}));
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"tomorrow", "weekly"}));
    EXPECT_DOUBLE_EQ(centre().pendingRequests()[1].fireDate, t - 3600 + 7 * 86400);
}

// A save killed half way leaves at most its own temporary file (only where the file system has no
// unnamed files), removed at the next start once that run is gone; every other file stays.
TEST_F(UserNotificationCenterTest, TemporariesOfAKilledRunGoAndNothingElse) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string ended = std::to_string(child);
    const std::string mine = std::to_string(::getpid());
    writePending({request("kept", now() + 600, 600, false)});
    const std::vector<std::pair<std::string, bool>> files = {
        {".notifications.json." + ended + "-3.tmp", true},
        {".notifications.json." + mine + "-900.tmp", false},  // a running process's
        {".notifications.json.bak", false},
        {"notifications.json.old123", false},
        {".defaults.json." + ended + "-3.tmp", false},  // not this file's
        {".notifications.json." + ended + "-3.tmp.keep", false},
    };
    for (const auto& [name, gone] : files) std::ofstream(home() / name) << "x";
    Console::shared().clear();
    centre().open(file());
    EXPECT_EQ(pendingIds(), std::vector<std::string>{"kept"});
    for (const auto& [name, gone] : files) {
        EXPECT_EQ(fs::exists(home() / name), !gone) << name;
        EXPECT_EQ(consoleHas("UserNotificationCenter: removed " + (home() / name).string() +
                             ", left by a run that was stopped while saving"),
                  gone)
            << name;
    }
}

// A badge in the file that is negative or beyond an int is left out with a console line (one
// once became -2147483648 in the window title, and "badge": -7 was shown); the notification itself
// is delivered. add() refuses a negative badge.
TEST_F(UserNotificationCenterTest, BadgesNegativeOrBeyondAnIntAreLeftOut) {
    struct Case {
        const char* badge;
        int shown;  // the application's badge after delivery (it starts at 5)
        bool refused;
    };
    const std::vector<Case> cases = {{"1e308", 5, true},   {"4294967296", 5, true},
                                     {"-1e308", 5, true},  {"2147483648", 5, true},
                                     {"\"inf\"", 5, true}, {"\"nan\"", 5, true},
                                     {"-7", 5, true},      {"-2147483648", 5, true},
                                     {"-0.5", 5, true},    {"2147483647", 2147483647, false},
                                     {"7", 7, false},      {"0", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badge);
        centre().reset();
        centre().setDelivery(UserNotificationCenter::Delivery::Console);
        Application::shared().applicationIconBadgeNumber = 5;
        Console::shared().clear();
        std::string r = request("due", now() - 60, 60, false);
        r.insert(r.size() - 1, std::string(R"(,"badge":)") + c.badge);
        writePending({r});
        centre().open(file());
        Application::shared().becomeActive();
        runDue();
        Application::shared().resignActive();
        EXPECT_EQ(centre().delivered(), std::vector<std::string>{"Notification: T due"});
        EXPECT_EQ(Application::shared().applicationIconBadgeNumber, c.shown);
        const auto lines = Console::shared().lines();
        const bool said = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("badge of the pending notification \"due\"") != std::string::npos;
        });
        EXPECT_EQ(said, c.refused);
    }
    NotificationRequest negative;
    negative.identifier = "negative";
    negative.timeInterval = 60;
    negative.content.badge = -7;
    std::optional<std::optional<Error>> answer;
    centre().add(negative, [&](std::optional<Error> e) { answer = e; });
    centre().queue().sync([] {});
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->description, "The badge must not be negative");
    EXPECT_TRUE(centre().pendingRequests().empty());
}

// While the program is away (not in front), a repeating reminder is shown once however many of
// its intervals pass (9 000 reminders a minute brought 99 000 notifications in ten minutes), and
// once again for each later absence; in front each interval reaches the delegate as before.
TEST_F(UserNotificationCenterTest, RepeatingRemindersShowOnceForEachAbsence) {
    struct Case {
        const char* what;
        std::vector<double> absences;  // seconds away, with a minute in front after each
        std::size_t shown;             // notifications of the three reminders and the one-off
    };
    const std::vector<Case> cases = {{"ten minutes away", {600}, 3 + 1},
                                     {"59 s away", {59}, 0},
                                     {"a minute away", {61}, 2},
                                     {"two absences of ten minutes", {600, 600}, 6 + 1},
                                     {"an hour away", {3600}, 3 + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        centre().reset();
        centre().setDelivery(UserNotificationCenter::Delivery::Console);
        const double t = now();
        writePending({request("a", t + 60, 60, true), request("b", t + 60, 60, true), request("c", t + 90, 120, true),
                      request("once", t + 300, 300, false)});
        centre().open(file());
        Application::shared().becomeActive();
        for (double away : c.absences) {
            Application::shared().resignActive();
            advance(away);
            Application::shared().becomeActive();
            advance(60 - std::fmod(now() - t, 60) + 1);  // a minute in front, past the next interval
        }
        Application::shared().resignActive();
        EXPECT_EQ(centre().delivered().size(), c.shown);
    }
}

// Deliveries are saved together: reminders falling due every tenth of a second are written at most
// once every kDeliverySaveDelay seconds of the clock (each delivery once rewrote the whole file: 9 000 reminders due
// within a minute kept the program busy for minutes), and after what ends the batch the file holds
// what the centre holds: the application's termination, a request added, all of them removed.
TEST_F(UserNotificationCenterTest, DeliveriesAreSavedTogether) {
    struct Case {
        const char* what;
        double seconds;              // of deliveries
        std::function<void()> then;  // right after them, before the next save
    };
    const std::vector<Case> cases = {
        {"a minute of deliveries, then the end", 60.25, [] { Application::shared().terminate(); }},
        {"deliveries, then a request added", 30.25,
         [] {
             centre().add({"added", {"Added"}, 3600, false});
         }},
        {"deliveries, then all removed", 30.25, [] { centre().removeAllPendingNotificationRequests(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        centre().reset();
        centre().setDelivery(UserNotificationCenter::Delivery::Console);
        const double t = now();
        std::vector<std::string> requests;
        for (int i = 0; i < 600; ++i)
            requests.push_back(request("r" + std::to_string(i), t + 0.1 * (i + 1), 60, i % 2 == 0));
        writePending(requests);
        centre().open(file());
        // Each save renames a whole new file into place. (Its temporary file's creation is watched
        // too: the kernel merges an event into the one before it when they are alike.)
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, home().c_str(), IN_MOVED_TO | IN_CREATE), 0);
        advance(c.seconds);
        c.then();
        centre().queue().waitUntilIdle();
        int saves = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "notifications.json") ++saves;
                p += sizeof(inotify_event) + e->len;
            }
        ::close(watch);
        EXPECT_LE(saves, std::ceil(c.seconds / UserNotificationCenter::kDeliverySaveDelay) + 1);
        EXPECT_GE(centre().delivered().size(), 300u);
        EXPECT_EQ(storedIds(), pendingIds()) << "the file holds what the centre holds";
    }
}

// The file is kept as the settings file is: each corrupt file is set aside under a name of its
// own, and a file that cannot be read (a FIFO, a folder, no permission) neither blocks the start
// nor is replaced by later requests.
TEST_F(UserNotificationCenterTest, BadFilesAreKeptAsTheSettingsFileIs) {
    std::vector<test::BadStoredFile> cases = {
        {"truncated", [](const fs::path& f) { std::ofstream(f) << R"({"pending": [)"; }, "is not readable", true},
        {"a malformed request", [](const fs::path& f) { std::ofstream(f) << R"({"pending": [{"title": 1}]})"; },
         "a pending request is malformed", true}};
    for (auto& c : test::unreadableStoredFiles(R"({"pending": []})")) cases.push_back(std::move(c));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto path = dir.path() / "notifications.json";
        // An earlier corrupt file set aside stays as it was.
        std::ofstream(path.string() + ".corrupt") << "first";
        c.make(path);
        const auto type = fs::symlink_status(path).type();
        centre().reset();
        centre().setDelivery(UserNotificationCenter::Delivery::Console);
        Console::shared().clear();
        centre().open(path);
        auto lines = Console::shared().lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path.string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        bool added = false;
        centre().add({"later", {"Later"}, 3600, false}, [&](std::optional<Error> e) { added = !e; });
        centre().queue().waitUntilIdle();
        EXPECT_TRUE(added) << "the request holds for this run";
        EXPECT_EQ(pendingIds(), std::vector<std::string>{"later"});
        std::ifstream first(path.string() + ".corrupt");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(first)), {}), "first");
        if (c.setAside) {
            EXPECT_TRUE(fs::is_regular_file(path.string() + ".corrupt.1"));
            EXPECT_EQ(storedIds(path), std::vector<std::string>{"later"});
        } else {
            EXPECT_EQ(fs::symlink_status(path).type(), type) << "left exactly as it was";
            EXPECT_FALSE(fs::exists(path.string() + ".corrupt.1"));
        }
    }
}

}  // namespace
