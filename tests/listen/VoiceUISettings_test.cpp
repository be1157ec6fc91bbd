/*
 * Checks the defaults of VoiceUISettings and ResultScreenConstants and the notifications their
 * setters post on the default notification center. The fixture's heard helper watches one
 * notification name only while an action runs and collects each post's user info in order, so
 * tests can count posts and read their payloads.
 */
#include "listen/VoiceUISettings.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kit/core/NotificationCenter.h"

namespace {

class VoiceUISettingsTest : public kit::test::KitTest {
protected:
    // The observer is removed before returning, so later posts never reach this vector after it
    // goes out of scope; the lambda captures posts by reference.
    std::vector<kit::UserInfo> heard(const std::string& name, const std::function<void()>& action) {
        std::vector<kit::UserInfo> posts;
        auto id = kit::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [&](const kit::Notification& n) { posts.push_back(n.userInfo); });
        action();
        kit::NotificationCenter::defaultCenter().removeObserver(id);
        return posts;
    }
};

TEST_F(VoiceUISettingsTest, Defaults) {
    VoiceUISettings s;
    EXPECT_TRUE(s.autoStart);
    EXPECT_TRUE(s.autoStop);
    EXPECT_FALSE(s.showResultScreen);
    EXPECT_EQ(s.autoStopTimeout, 2.0);
    EXPECT_EQ(s.showResultScreenTimeout, 2.0);
    EXPECT_EQ(s.showResultScreenTime, 4.0);
    EXPECT_FALSE(s.resultScreenText());
    EXPECT_EQ(s.layout.resultScreen->title, "Processing Resuts...");
    EXPECT_EQ(s.layout.inputScreen->subtitleBulletList,
              (std::vector<std::string>{"\"iphone case\"", "\"Running shoes\""}));
    // The result screen's background and the listening button's pulse share one colour.
    EXPECT_EQ(s.layout.resultScreen->backgroundColor, s.layout.inputScreen->inputButtonConstants->pulseColor);
    EXPECT_EQ(s.layout.inputScreen->inputButtonConstants->pulseRadius, 100);
}

TEST_F(VoiceUISettingsTest, ResultTextPostsWhenPresentEvenWhenUnchanged) {
    VoiceUISettings s;
    // A nullopt write posts nothing, while two identical writes post twice: the setter posts
    // whenever a value is present, not only on a change.
    EXPECT_TRUE(heard("resultScreenTextNotification", [&] { s.setResultScreenText(std::nullopt); }).empty());
    auto posts = heard("resultScreenTextNotification", [&] {
        s.setResultScreenText(kit::AttributedText("a voice"));
        s.setResultScreenText(kit::AttributedText("a voice"));
    });
    ASSERT_EQ(posts.size(), 2u);
    // The user info carries the attributed text itself, attributes and all.
    const auto* text = posts[1].at("resultScreenText").object<kit::AttributedText>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->string(), "a voice");
}

TEST_F(VoiceUISettingsTest, TitleProcessedPostsOncePerWrite) {
    ResultScreenConstants c;
    EXPECT_EQ(c.titleProcessed(), "Searching for:");
    // One write gives one post, with the new string under the titleProcessed key.
    auto posts = heard("titleProcessedNotification", [&] { c.setTitleProcessed("Found:"); });
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].at("titleProcessed").asString(), "Found:");
}

}  // namespace
