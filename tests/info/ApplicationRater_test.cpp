/*
 * Drives the rater on the manual clock in UTC: each test fixes today's date, calls
 * awakeWithAgreementHandler with the app's storage keys, posts became-active notifications and
 * checks the stored activation count, the stored fire-number list, the handler calls and the
 * console. The rater is shared per run, so only the first awake call in a test makes one, and
 * resetShared starts a fresh one between cases. The cases cover the first prompt, what happens
 * after it, the stored list and the top of the count's range.
 */
#include "info/ApplicationRater.h"

#include <gtest/gtest.h>

#include <limits>

#include "TestSupport.h"
#include "kit/core/DateFormat.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"

namespace {

// The rater keeps its state under keys its owner chooses; these are the app's.
const ApplicationRater::StorageKeys kKeys{"2", "ApplicationRater.fireNumbers"};

// Each test runs in UTC, so the days given to setToday are UTC days.
class RaterTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        kit::test::KitTest::SetUp();
        kit::setDefaultTimeZone("UTC");
    }
    // Noon rather than midnight keeps the day the same even if a zone shift of a few hours creeps
    // in; for example, 2026-01-10 becomes its midnight plus 43200 seconds.
    void setToday(const std::string& day) { clock->set(*kit::parseDate(day, "yyyy-MM-dd") + 12 * 3600); }
    // Posting alone only queues the rater's work, so runDue lets it count the activation before
    // the test looks.
    void activate() {
        kit::NotificationCenter::defaultCenter().post(kit::ApplicationDidBecomeActiveNotification);
        runDue();
    }
    // A missing or non-array value reads as an empty vector.
    std::vector<std::int64_t> storedFireNumbers() {
        std::vector<std::int64_t> out;
        if (auto a = kit::UserDefaults::standard().array("ApplicationRater.fireNumbers"))
            for (auto& v : *a) out.push_back(v.asInteger());
        return out;
    }
};

// Five activations reach the first fire number, 5, which is removed from the store. The handler
// then runs once the 20 s delay passes: nothing at 19.9 s, one call at 20.1 s. A later fire
// number, 8, is also consumed, but the handler is not called again and no timer stays queued.
TEST_F(RaterTest, FiresTwentySecondsAfterTheFifthActivationOncePerRun) {
    setToday("2026-01-10");
    int calls = 0;
    EXPECT_TRUE(ApplicationRater::awakeWithAgreementHandler([&] { ++calls; }, kKeys));
    EXPECT_EQ(storedFireNumbers(), (std::vector<std::int64_t>{5, 8, 11, 15, 18, 23, 28, 34, 39}));
    EXPECT_FALSE(ApplicationRater::awakeWithAgreementHandler([&] { calls += 100; }, kKeys));
    for (int i = 0; i < 5; ++i) activate();
    EXPECT_EQ(kit::UserDefaults::standard().integer("2"), 5);
    EXPECT_EQ(storedFireNumbers().front(), 8);
    advance(19.9);
    EXPECT_EQ(calls, 0);
    activate();  // back to the foreground quickly: count 6, no second prompt
    advance(0.2);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(consoleHas("call to handler"));
    for (int i = 0; i < 2; ++i) activate();  // count 8: a fire number, but the handler is gone
    EXPECT_EQ(storedFireNumbers().front(), 11);
    advance(100);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(kit::RunLoop::main().hasPendingTasks());  // no timer left waking up
}

// Before the reference day the count still rises to 6, but no fire number is consumed and nothing
// is called.
TEST_F(RaterTest, NothingFiresBeforeTheReferenceDayAndPassedNumbersStay) {
    setToday("2024-12-13");
    int calls = 0;
    ApplicationRater::awakeWithAgreementHandler([&] { ++calls; }, kKeys);
    for (int i = 0; i < 6; ++i) activate();
    advance(60);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(kit::UserDefaults::standard().integer("2"), 6);
    EXPECT_EQ(storedFireNumbers().front(), 5);
}

// An empty stored array means no rater, though awake still reports true. A non-array value is
// replaced by the default list. The list {12, 3} is stored back sorted after one activation.
TEST_F(RaterTest, StoredStateDecidesWhetherARaterExists) {
    struct Case {
        std::optional<kit::Value> stored;
        bool raterMade;
        std::vector<std::int64_t> numbersAfter;
    };
    for (const auto& c : {Case{kit::Value(kit::Value::Array{}), false, {}},
                          Case{kit::Value("not a list"), true, {5, 8, 11, 15, 18, 23, 28, 34, 39}},
                          Case{kit::Value(kit::Value::Array{12, 3}), true, {3, 12}}}) {
        ApplicationRater::resetShared();
        kit::UserDefaults::standard().set("ApplicationRater.fireNumbers", *c.stored);
        EXPECT_TRUE(ApplicationRater::awakeWithAgreementHandler([] {}, kKeys));
        EXPECT_EQ(ApplicationRater::shared() != nullptr, c.raterMade);
        if (c.raterMade) activate();
        EXPECT_EQ(storedFireNumbers(), c.numbersAfter);
    }
}

// With 4 stored, the log shows the count before the increment, 4, then the branch taken and the
// new count 5, which is a fire number.
TEST_F(RaterTest, ActivationLinesFollowTheCount) {
    setToday("2026-01-10");
    kit::UserDefaults::standard().setInteger("2", 4);
    ApplicationRater::awakeWithAgreementHandler([] {}, kKeys);
    activate();
    EXPECT_TRUE(consoleHas("ApplicationRater : _activationCount es 4"));
    EXPECT_TRUE(consoleHas("ApplicationRater: Entro en ELSE.  >=1"));
    EXPECT_TRUE(consoleHas("ApplicationRater: Esta dentro de los fireNumbers. Activation is 5"));
}

TEST_F(RaterTest, ActivationCountStopsAtTheTopOfItsRange) {
    setToday("2026-01-10");
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t stored : {kMax - 1, kMax}) {
        ApplicationRater::resetShared();
        kit::UserDefaults::standard().setInteger("2", stored);
        ApplicationRater::awakeWithAgreementHandler([] {}, kKeys);
        activate();
        activate();
        EXPECT_EQ(kit::UserDefaults::standard().integer("2"), kMax) << stored;
    }
    // A count beyond the signed range, as another program may write it, is the top of the range,
    // not -1, and the console says so.
    for (const char* stored : {"18446744073709551615", "1e300"}) {
        SCOPED_TRACE(stored);
        ApplicationRater::resetShared();
        kit::UserDefaults::standard().set("2", *kit::Value::fromJson(stored));
        ApplicationRater::awakeWithAgreementHandler([] {}, kKeys);
        activate();
        EXPECT_TRUE(consoleHas("ApplicationRater : _activationCount es " + std::to_string(kMax)));
        EXPECT_EQ(kit::UserDefaults::standard().integer("2"), kMax);
        EXPECT_TRUE(consoleHas("UserDefaults: the number under \"2\" (" +
                               std::string(stored[1] == '8' ? "1.8446744073709552e+19" : "1e+300") +
                               ") is out of an integer's range; " + std::to_string(kMax) + " is used"));
    }
}

}  // namespace
