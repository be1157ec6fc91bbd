#include "kit/core/NotificationCenter.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kit/core/Dispatch.h"

namespace {

class NotificationCenterTest : public kit::test::KitTest {
protected:
    kit::NotificationCenter center;
};

// A screen that holds its token: once the screen ends, posts no longer reach it, including a post
// already queued for the main queue when the screen went away.
TEST_F(NotificationCenterTest, TokenRemovesItsObserverWhenItsOwnerEnds) {
    struct Screen {
        std::vector<std::string> titles;
        kit::ObserverToken token;
    };
    std::vector<std::string> heard;
    auto screen = std::make_unique<Screen>();
    screen->token = center.observe("title", &kit::DispatchQueue::main(), [&heard](const kit::Notification& n) {
        heard.push_back(n.userInfo.at("t").asString());
    });
    center.post("title", nullptr, {{"t", "one"}});
    runDue();
    center.post("title", nullptr, {{"t", "two"}});  // queued, not yet run
    screen.reset();
    runDue();
    center.post("title", nullptr, {{"t", "three"}});
    runDue();
    EXPECT_EQ(heard, std::vector<std::string>{"one"});
}

TEST_F(NotificationCenterTest, TokenMovesAndResets) {
    int calls = 0;
    kit::ObserverToken a = center.observe("n", nullptr, [&](const kit::Notification&) { ++calls; });
    kit::ObserverToken b = std::move(a);
    EXPECT_FALSE(a.isActive());
    a.reset();  // an emptied token removes nothing
    center.post("n");
    EXPECT_EQ(calls, 1);
    b = center.observe("n", nullptr, [&](const kit::Notification&) { calls += 10; });  // the old one goes
    center.post("n");
    EXPECT_EQ(calls, 11);
    b.reset();
    center.post("n");
    EXPECT_EQ(calls, 11);
}

// An observer removed by another observer's handler during the same post is not called.
TEST_F(NotificationCenterTest, RemovalDuringAPostTakesEffectAtOnce) {
    int second = 0;
    kit::ObserverToken secondToken;
    kit::ObserverToken first = center.observe("n", nullptr, [&](const kit::Notification&) { secondToken.reset(); });
    secondToken = center.observe("n", nullptr, [&](const kit::Notification&) { ++second; });
    center.post("n");
    EXPECT_EQ(second, 0);
}

TEST_F(NotificationCenterTest, UserInfoCarriesObjectsBesidePlainValues) {
    struct Styled {
        std::string text;
        int weight;
    };
    kit::UserInfo info{{"plain", "text"}, {"styled", kit::UserInfoValue::object(Styled{"boo", 7})}};
    EXPECT_EQ(info.at("plain").asString(), "text");
    EXPECT_FALSE(info.at("plain").isObject());
    EXPECT_EQ(info.at("plain").object<Styled>(), nullptr);
    ASSERT_NE(info.at("styled").object<Styled>(), nullptr);
    EXPECT_EQ(info.at("styled").object<Styled>()->weight, 7);
    EXPECT_EQ(info.at("styled").object<std::string>(), nullptr);  // another type gives nothing
}

}  // namespace
