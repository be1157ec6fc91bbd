// The pulsing microphone button and the overlay's layout operations, on the manual clock.
#include "listen/RecordingButton.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Renderer.h"
#include "listen/ViewHelpers.h"
#include "listen/VoiceUISettings.h"

namespace {

class RecordingButtonTest : public kit::test::KitTest {
protected:
    static std::vector<std::shared_ptr<kit::Layer>> pulses(const RecordingButton& b) {
        std::vector<std::shared_ptr<kit::Layer>> out;
        for (auto& l : b.layer()->sublayers())
            if (l->name == RecordingButton::kPulseLayerName) out.push_back(l);
        return out;
    }
    static double scaleOf(const kit::LayerPresentation& p) { return std::hypot(p.transform.a, p.transform.b); }
    kit::LayerPresentation present(const kit::Layer& l) const { return driver.present(l, clock->now()); }
    kit::AnimationDriver driver;
};

TEST_F(RecordingButtonTest, APulseGrowsAndFadesAndANewOneStartsEveryHalfSecond) {
    auto b = kit::View::create<RecordingButton>(kit::Rect{0, 0, 75, 75});
    EXPECT_EQ(b->mainLayer()->frame(), (kit::Rect{0, 0, 75, 75}));
    EXPECT_DOUBLE_EQ(b->mainLayer()->cornerRadius(), 37.5);
    b->pulse();  // not animating: nothing
    EXPECT_TRUE(pulses(*b).empty());

    b->setAnimating(true);
    auto ps = pulses(*b);
    ASSERT_EQ(ps.size(), 1u);
    const auto first = ps[0];
    // Behind the disc, invisible at rest, the button's size.
    auto& subs = b->layer()->sublayers();
    auto at = [&](const std::shared_ptr<kit::Layer>& l) {
        return std::find(subs.begin(), subs.end(), l) - subs.begin();
    };
    EXPECT_LT(at(first), at(b->mainLayer()));
    EXPECT_EQ(first->zPosition(), -2);
    EXPECT_EQ(first->opacity(), 0);
    EXPECT_EQ(first->frame(), (kit::Rect{0, 0, 75, 75}));

    // Default pulse: 1 s, to 11 times the size, opacity 0.8 -> 0.4 -> 0.
    struct Sample {
        double t, scale, opacity;
    };
    for (Sample s : {Sample{0, 1, 0.8}, Sample{0.5, 6, 0.4}, Sample{0.999, 11, 0}}) {
        SCOPED_TRACE(s.t);
        advance(s.t - (clock->now() - first->animation(RecordingButton::kPulseKey)->startedAt));
        auto p = present(*first);
        EXPECT_NEAR(scaleOf(p), s.scale, 0.02);
        EXPECT_NEAR(p.opacity, s.opacity, 0.01);
    }
    // At 0.5 s the second pulse started; when the first is over it has left the tree.
    advance(0.01);
    ps = pulses(*b);
    EXPECT_EQ(std::count(ps.begin(), ps.end(), first), 0);
    EXPECT_EQ(ps.size(), 2u);  // started at 0.5 and 1.0

    // Stopping: no new pulse; the running ones finish and leave.
    b->setAnimating(false);
    advance(0.5);
    EXPECT_LE(pulses(*b).size(), 2u);
    advance(1.0);
    EXPECT_TRUE(pulses(*b).empty());
    EXPECT_EQ(b->layer()->sublayers().size(), 1u);  // the disc alone
}

TEST_F(RecordingButtonTest, WithTheListeningConstantsAtMostNinePulsesLive) {
    auto b = kit::View::create<RecordingButton>(kit::Rect{0, 0, 75, 75});
    ViewHelpers::layoutRecordingButton(*b, InputButtonConstants{});
    EXPECT_EQ(b->pulseColor, kit::Color::rgb255(51, 74, 97));
    EXPECT_EQ(b->pulseDuration, 4);
    EXPECT_EQ(b->pulseRadius, 100);
    EXPECT_EQ(b->imageName, "mic-lg-inactive");
    b->setAnimating(true);
    // Turned off and on again within the half second: still one pulse every half second.
    b->setAnimating(false);
    b->setAnimating(true);
    size_t most = 0;
    for (int i = 0; i < 60; ++i) {
        advance(0.25);
        most = std::max(most, pulses(*b).size());
    }
    EXPECT_GE(most, 8u);
    EXPECT_LE(most, 9u);
    auto p = present(*pulses(*b).front());
    EXPECT_GT(scaleOf(p), 1);
    EXPECT_LE(scaleOf(p), 101);
}

TEST_F(RecordingButtonTest, LaterChangesReachOnlyWhatTheyShould) {
    // Made with an empty frame: the disc stays empty, pulses take the size of the moment.
    auto b = kit::View::create<RecordingButton>();
    b->setFrame({0, 0, 60, 60});
    b->setAnimating(true);
    EXPECT_EQ(b->mainLayer()->frame().size, (kit::Size{0, 0}));
    EXPECT_EQ(pulses(*b).front()->frame().size, (kit::Size{60, 60}));
    // Radius and duration are fixed by the first pulse; the colour reaches later pulses only.
    b->pulseRadius = 50;
    b->pulseDuration = 3;
    b->pulseColor = kit::Color::red();
    advance(0.5);
    auto latest = pulses(*b).back();
    EXPECT_EQ(latest->backgroundColor(), kit::Color::red());
    EXPECT_NE(b->mainLayer()->backgroundColor(), kit::Color::red());
    const auto& group = *latest->animation(RecordingButton::kPulseKey);
    EXPECT_EQ(group.duration, 1.0);
    EXPECT_EQ(group.animations[0]->toValue, 11);

    b->setMicImage(true);
    EXPECT_EQ(b->imageName, "mic-lg-active");
    b->setMicImage(false);
    EXPECT_EQ(b->imageName, "mic-lg-inactive");
}

TEST_F(RecordingButtonTest, APulseEndsWithTheButton) {
    std::weak_ptr<RecordingButton> weak;
    {
        auto b = kit::View::create<RecordingButton>(kit::Rect{0, 0, 75, 75});
        b->setAnimating(true);
        weak = b;
    }
    EXPECT_TRUE(weak.expired());
    advance(5);  // the scheduled steps find no button
}

class ViewHelpersTest : public kit::test::KitTest {};

TEST_F(ViewHelpersTest, ElementsSitWhereTheOverlayPutsThem) {
    const kit::Rect guide{16, 47, 358, 763};
    kit::View row;
    row.setFrame({0, 7, 0, 20});
    ViewHelpers::pinSideEdges(row, guide, 1);
    // The guide's width shifted by the margin: the trailing edge lies 5 points outside the guide.
    EXPECT_EQ(row.frame(), (kit::Rect{21, 7, 358, 20}));
    ViewHelpers::pinSideEdges(row, guide, 2);
    EXPECT_EQ(row.frame(), (kit::Rect{26, 7, 358, 20}));

    kit::View cross, button, mic;
    ViewHelpers::placeCloseView(cross, guide);
    EXPECT_EQ(cross.frame(), (kit::Rect{344, 107, 30, 30}));
    ViewHelpers::placeFirstButton(button, guide);
    EXPECT_EQ(button.frame(), (kit::Rect{21, guide.midY() + 25, 358, 50}));
    ViewHelpers::placeRecordingButton(mic, guide);
    EXPECT_EQ(mic.frame().center(), (kit::Point{guide.midX(), guide.midY() + 50}));
    EXPECT_EQ(mic.frame().size, (kit::Size{75, 75}));

    // A title of three lines pushes the subtitle down, 30 points under its last line.
    kit::Label title, subtitle;
    ViewHelpers::layoutTitleLabel(title, "A title long enough to need three lines on a narrow phone screen here",
                                  kit::Color::whiteColor());
    ViewHelpers::layoutSubtitleLabel(subtitle, "Sub", kit::Color::whiteColor());
    ViewHelpers::placeTitleLabel(title, guide, 380);
    ViewHelpers::placeSubtitleLabel(subtitle, title, guide, 380);
    EXPECT_EQ(title.frame().y(), 147);
    EXPECT_GT(title.frame().height(), 2.5 * ViewHelpers::textHeight("A", 358, kit::Font::boldSystem(25)));
    EXPECT_EQ(subtitle.frame().y(), title.frame().maxY() + 30);

    // The bullet list: 36 points per entry, 10 under the label above, 10 points in.
    struct Case {
        std::vector<std::string> entries;
        double height;
    };
    for (const auto& c : {Case{{"\"iphone case\"", "\"Running shoes\""}, 72}, Case{{}, 0}}) {
        BulletLabel bullets;
        ViewHelpers::layoutBulletLabel(bullets, c.entries, kit::Color::whiteColor());
        ViewHelpers::placeBulletLabel(bullets, subtitle, guide);
        EXPECT_EQ(bullets.frame(), (kit::Rect{26, subtitle.frame().maxY() + 10, 358, c.height}));
    }
    kit::Label hint;
    ViewHelpers::layoutHintLabel(hint, "Try Again", kit::Color::whiteColor());
    ViewHelpers::placeHintLabel(hint, mic, guide);
    EXPECT_EQ(hint.frame().y(), mic.frame().maxY() + 15);
    EXPECT_NEAR(hint.frame().midX(), guide.midX(), 1e-9);
}

TEST_F(ViewHelpersTest, BulletListText) {
    const auto font = kit::Font::boldSystem(16);
    auto text = ViewHelpers::bulletListText({"\"iphone case\"", "a \u2022 b"}, font, "\u2022", kit::Color::whiteColor(),
                                            kit::Color::red(), 30, 2, 5);
    EXPECT_EQ(text.string(), "\u2022\t\"iphone case\"\n\u2022\ta \u2022 b\n");
    const auto& p = text.paragraphStyle();
    EXPECT_EQ(p.tabStops, std::vector<double>{30});
    EXPECT_EQ(p.headIndent, 30);
    EXPECT_EQ(p.lineSpacing, 2);
    EXPECT_EQ(p.paragraphSpacing, 5);
    // Only the bullet in front of each entry is red.
    std::vector<size_t> red;
    for (const auto& r : text.runs())
        if (r.attributes.color == kit::Color::red()) red.push_back(r.start);
    const size_t second = text.string().find('\n') + 1;
    EXPECT_EQ(red, (std::vector<size_t>{0, second}));
    EXPECT_TRUE(ViewHelpers::bulletListText({}, font).empty());
}

}  // namespace
