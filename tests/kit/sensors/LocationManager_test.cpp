/*
 * Tests LocationManager's authorization and location flow, which is driven by Config keys.
 * locationAuthorization gives the starting status, locationAuthorizationAnswer the reply to a
 * request, and runDue() delivers the queued delegate callbacks. Recorder keeps every callback so
 * tests can check order and count. The status is application-wide (applicationStatus), so SetUp
 * and each loop pass call resetAuthorization to keep cases apart.
 */
#include "kit/sensors/LocationManager.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kit/core/Config.h"

using kit::AuthorizationStatus;

namespace {
// Collects each delegate callback in arrival order; tests hold it by shared_ptr and hand it to
// setDelegate.
struct Recorder : kit::LocationManagerDelegate {
    std::vector<AuthorizationStatus> statuses;
    std::vector<kit::Location> locations;
    std::vector<std::string> errors;
    void didChangeAuthorization(kit::LocationManager&, AuthorizationStatus s) override { statuses.push_back(s); }
    void didUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& l) override {
        locations.insert(locations.end(), l.begin(), l.end());
    }
    void didFailWithError(kit::LocationManager&, const kit::Error& e) override { errors.push_back(e.description); }
};

class LocationManagerTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Authorization is shared by all managers, so it is cleared before every test.
        kit::LocationManager::resetAuthorization();
    }
    void set(const std::string& k, const std::string& v) { kit::Config::shared().set(k, v); }
};
}  // namespace

TEST_F(LocationManagerTest, AuthorisationByStatusAnswerAndRequest) {
    struct Case {
        std::string status, answer;
        bool always;
        AuthorizationStatus expected;
    };
    // Only a notDetermined status takes the configured answer, and "always" grants Always only to
    // requestAlwaysAuthorization; an empty status and answer grant when-in-use, and "granted" with
    // an Always request gives Always; denied, restricted and always keep their status whatever the
    // answer.
    const std::vector<Case> cases = {
        {"", "", false, AuthorizationStatus::AuthorizedWhenInUse},
        {"notDetermined", "denied", false, AuthorizationStatus::Denied},
        {"notDetermined", "always", true, AuthorizationStatus::AuthorizedAlways},
        {"notDetermined", "always", false, AuthorizationStatus::AuthorizedWhenInUse},
        {"granted", "always", true, AuthorizationStatus::AuthorizedAlways},
        {"whenInUse", "whenInUse", true, AuthorizationStatus::AuthorizedWhenInUse},
        {"denied", "always", true, AuthorizationStatus::Denied},
        {"restricted", "whenInUse", false, AuthorizationStatus::Restricted},
        {"always", "denied", false, AuthorizationStatus::AuthorizedAlways},
    };
    for (const auto& c : cases) {
        set("locationAuthorization", c.status);
        set("locationAuthorizationAnswer", c.answer);
        auto lm = kit::LocationManager::make();
        if (c.always)
            lm->requestAlwaysAuthorization();
        else
            lm->requestWhenInUseAuthorization();
        // The request is answered only once runDue runs the queued work.
        runDue();
        EXPECT_EQ(lm->authorizationStatus(), c.expected) << c.status << " " << c.answer;
        // The answer is also the application's status, not only this manager's.
        EXPECT_EQ(kit::LocationManager::applicationStatus(), c.expected);
        // Cleared so the next case starts from its own Config values.
        kit::LocationManager::resetAuthorization();
    }
}

TEST_F(LocationManagerTest, EveryManagerHearsTheAnswerAndANewDelegateHearsTheStatus) {
    set("locationAuthorization", "notDetermined");
    auto a = kit::LocationManager::make();
    auto b = kit::LocationManager::make();
    auto da = std::make_shared<Recorder>();
    auto db = std::make_shared<Recorder>();
    a->setDelegate(da);
    b->setDelegate(db);
    // Setting a delegate queues the current status for it, so da hears NotDetermined once.
    runDue();
    EXPECT_EQ(da->statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::NotDetermined});
    // A request made through a alone reaches b's delegate too.
    a->requestWhenInUseAuthorization();
    runDue();
    EXPECT_EQ(db->statuses.back(), AuthorizationStatus::AuthorizedWhenInUse);
    EXPECT_EQ(da->statuses.back(), AuthorizationStatus::AuthorizedWhenInUse);
    // A third manager starts with the application's status.
    auto c = kit::LocationManager::make();
    auto dc = std::make_shared<Recorder>();
    c->setDelegate(dc);
    runDue();
    // A delegate set later hears only the status as it now stands, not the earlier changes.
    EXPECT_EQ(dc->statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::AuthorizedWhenInUse});
}

TEST_F(LocationManagerTest, OneShotRequestsAndTheirFailures) {
    set("locationAuthorization", "whenInUse");
    auto lm = kit::LocationManager::make();
    auto d = std::make_shared<Recorder>();
    lm->setDelegate(d);
    // No coordinates are configured yet, so the one-shot request ends in the unknown-location
    // error.
    lm->requestLocation();
    runDue();
    EXPECT_EQ(d->errors, std::vector<std::string>{"The location is unknown"});
    set("locationLatitude", "42.5195");
    set("locationLongitude", "-70.8967");
    // With both coordinates set the request delivers exactly one location.
    lm->requestLocation();
    runDue();
    ASSERT_EQ(d->locations.size(), 1u);
    EXPECT_DOUBLE_EQ(d->locations[0].latitude, 42.5195);
    set("locationServicesEnabled", "false");
    EXPECT_FALSE(kit::LocationManager::locationServicesEnabled());
    lm->requestLocation();
    runDue();
    EXPECT_EQ(d->errors.back(), "Location access has not been granted");
    EXPECT_EQ(d->locations.size(), 1u);
}

// Each requestTemporaryFullAccuracy calls its completion once after runDue: an unknown purpose key
// answers with an error and keeps reduced accuracy, while "AccuracyFeatureFirst" answers without
// one and raises accuracy to full.
TEST_F(LocationManagerTest, TemporaryFullAccuracyByPurposeKey) {
    set("locationAuthorization", "whenInUse");
    set("locationAccuracy", "reduced");
    auto lm = kit::LocationManager::make();
    EXPECT_EQ(lm->accuracyAuthorization(), kit::AccuracyAuthorization::ReducedAccuracy);
    std::vector<std::optional<kit::Error>> answers;
    lm->requestTemporaryFullAccuracy("NoSuchKey", [&](std::optional<kit::Error> e) { answers.push_back(e); });
    runDue();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].has_value());
    EXPECT_EQ(lm->accuracyAuthorization(), kit::AccuracyAuthorization::ReducedAccuracy);
    lm->requestTemporaryFullAccuracy("AccuracyFeatureFirst",
                                     [&](std::optional<kit::Error> e) { answers.push_back(e); });
    runDue();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1].has_value());
    EXPECT_EQ(lm->accuracyAuthorization(), kit::AccuracyAuthorization::FullAccuracy);
}
