// The app's own view classes in interface files: each attribute is decoded strictly by its class's
// property table, and a wrong kind fails the load naming the file, the scene and the element.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "camera/CameraButton.h"
#include "emf/GaugeSliderView.h"
#include "kit/ui/Storyboard.h"
#include "ui/CountView.h"
#include "ui/DesignableView.h"
#include "ui/GradientOverlayView.h"
#include "ui/Switch.h"

namespace {

// Fixture for the tests below: load() writes a one-scene storyboard whose root view holds the
// given element and loads it, and build() turns the same element into a typed view so its decoded
// values can be read.
class ViewPropertiesTest : public kit::test::KitTest {
protected:
    // A one-scene file whose view holds one element described by `element`.
    kit::Result<std::shared_ptr<kit::Storyboard>> load(const std::string& element) {
        // The file name and the scene id "home" are fixed because the failing cases look for
        // "Views.json" and scene "home" in each error message; every call overwrites the same
        // file.
        auto file = dir.path() / "Views.json";
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before loadFile reads the file on the next line.
        std::ofstream(file) << R"({"name": "Views", "initial": "home", "scenes": [{"id": "home",)"
                            << R"( "class": "ViewController", "view": {"subviews": [)" << element << "]}}]}";
        return kit::Storyboard::loadFile(file.string());
    }
    // The element built on its own, for its decoded values.
    template <typename V>
    std::shared_ptr<V> build(const std::string& element) {
        std::string error;
        // The element is parsed on its own here because buildView below takes a parsed node, not
        // text.
        auto node = kit::Value::fromJson(element, &error);
        EXPECT_TRUE(node) << error;
        // The full storyboard load runs as well, so an element that the file-level checks reject
        // fails build() too; nothing is built unless both the parse and the load succeed.
        auto sb = load(element);
        EXPECT_TRUE(sb) << sb.error().description;
        if (!node || !sb) return nullptr;
        // The view comes from the standalone node, not from the loaded scene; the loaded
        // storyboard only supplies buildView.
        auto view = (*sb)->buildView(*node, nullptr, "test");
        EXPECT_TRUE(view) << view.error().description;
        // dynamic_pointer_cast yields null when the built view is not a V, so the callers'
        // ASSERT_NE also catches an element that built as the wrong class.
        return view ? std::dynamic_pointer_cast<V>(*view) : nullptr;
    }
    // Holds Views.json; gtest constructs a fresh fixture for each test, so no file is shared
    // between tests.
    kit::test::TempDir dir;
};

// Each case must fail to load, and its message must name the file, the scene and every fragment
// listed in the case's said list.
TEST_F(ViewPropertiesTest, WrongKindsFailTheLoadNamingFileSceneElementAndKey) {
    struct Case {
        const char* element;
        std::vector<std::string> said;
    };
    // Strings are refused where numbers are wanted even when the text is numeric ("1024", "3"),
    // and 0 or 1 are refused where true or false is wanted. Nested values are checked too: a bad
    // weight inside a font dictionary, and startLocation inside attributes, where the message must
    // name both keys. An unknown key such as glitter also fails.
    const std::vector<Case> cases = {
        {R"({"class": "GaugeSliderView", "name": "dial", "maxValue": "1024"})",
         {"\"dial\"", "\"maxValue\"", "a number", "\"1024\""}},
        {R"({"class": "GaugeSliderView", "name": "dial", "unitFont": "big"})", {"\"dial\"", "\"unitFont\"", "font"}},
        {R"({"class": "GaugeSliderView", "name": "dial", "placeholderFont": {"size": 12, "weight": "heavyish"}})",
         {"\"placeholderFont\"", "\"weight\"", "heavyish"}},
        {R"({"class": "GaugeSliderView", "name": "dial", "fillPathColor": "#d8f4"})", {"\"fillPathColor\"", "colour"}},
        {R"({"class": "GaugeSliderView", "name": "dial", "customControlButtonVisible": 0})",
         {"\"customControlButtonVisible\"", "true or false"}},
        {R"({"class": "GaugeSliderView", "name": "dial", "leftIcon": 3})", {"\"leftIcon\"", "text"}},
        {R"({"class": "DesignableView", "name": "backdrop", "horizontalMode": "yes"})",
         {"\"backdrop\"", "\"horizontalMode\"", "true or false"}},
        {R"({"class": "DesignableView", "name": "backdrop", "attributes": {"startLocation": "5%"}})",
         {"\"backdrop\"", "\"attributes\"", "\"startLocation\"", "a number"}},
        {R"({"class": "GradientOverlayView", "name": "shade", "endColor": "mauve"})",
         {"\"shade\"", "\"endColor\"", "colour"}},
        {R"({"class": "CountView", "name": "badge", "count": 2.5})", {"\"badge\"", "\"count\"", "whole number"}},
        {R"({"class": "CountView", "name": "badge", "glitter": true})", {"\"badge\"", "unknown", "\"glitter\""}},
        {R"({"class": "Switch", "name": "voice", "rightSelected": 1})",
         {"\"voice\"", "\"rightSelected\"", "true or false"}},
        {R"({"class": "Switch", "name": "voice", "leftText": ["Male"]})", {"\"voice\"", "\"leftText\"", "text"}},
        {R"({"class": "CameraButton", "name": "shutter", "ringOffset": "3"})",
         {"\"shutter\"", "\"ringOffset\"", "a number"}},
        {R"({"class": "CameraButton", "name": "shutter", "type": 1})", {"\"shutter\"", "\"type\"", "\"video\""}},
        {R"({"class": "PoseImageView", "name": "preview", "jointColor": 5})",
         {"\"preview\"", "\"jointColor\"", "colour"}},
    };
    for (auto& c : cases) {
        auto sb = load(c.element);
        // ASSERT stops the whole test at the first case that loads, printing that element.
        ASSERT_FALSE(sb) << c.element;
        const auto& message = sb.error().description;
        for (const std::string& s : {std::string("Views.json"), std::string("scene \"home\"")})
            EXPECT_NE(message.find(s), std::string::npos) << c.element << ": " << message;
        // Each fragment is checked on its own, so a failure names exactly which expected text is
        // missing.
        for (auto& s : c.said) EXPECT_NE(message.find(s), std::string::npos) << "\"" << s << "\" not in: " << message;
    }
}

TEST_F(ViewPropertiesTest, TheGaugeDecodesItsAttributesThroughTheSharedDecoders) {
    // Several input forms are covered here: a six-digit hex colour, a colour given as a
    // three-number array, a font given as a bare number (placeholderFont 11), a font dictionary
    // with a weight, and a font with a family name.
    auto gauge = build<GaugeSliderView>(R"({"class": "GaugeSliderView", "frame": [0, 0, 300, 300],
        "minValue": 0, "maxValue": 1024, "value": 256, "trackWidth": 40,
        "fillPathColor": "#d8f474", "clockPathColor": [0, 0.5, 0],
        "unitFont": {"size": 30, "weight": "bold"}, "placeholderFont": 11,
        "unitIndicatorFont": {"name": "DejaVu Serif", "size": 9},
        "placeholder": "Normal level", "customControlButtonVisible": false})");
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->maxValue(), 1024);
    // Progress is value against the 0..1024 range as a percentage: 256 / 1024 * 100 = 25.
    EXPECT_DOUBLE_EQ(gauge->progress(), 25);
    EXPECT_EQ(gauge->trackWidth(), 40);
    EXPECT_EQ(gauge->fillPathColor(), kit::Color::rgb(0xd8 / 255.0, 0xf4 / 255.0, 0x74 / 255.0));
    EXPECT_EQ(gauge->clockPathColor(), kit::Color::rgb(0, 0.5, 0));
    EXPECT_EQ(gauge->unitFont().pointSize(), 30);
    EXPECT_EQ(gauge->unitFont().weight(), kit::FontWeight::Bold);
    EXPECT_EQ(gauge->unitLabel()->font().weight(), kit::FontWeight::Bold) << "the font reaches its label";
    EXPECT_EQ(gauge->placeholderFont().pointSize(), 11);
    // A font given as a bare number sets only its size; the weight is Regular.
    EXPECT_EQ(gauge->placeholderFont().weight(), kit::FontWeight::Regular);
    EXPECT_EQ(gauge->unitIndicatorFont().name(), "DejaVu Serif");
    EXPECT_EQ(gauge->placeholderLabel()->text(), "Normal level");
    // customControlButtonVisible false is applied as hiding the button.
    EXPECT_TRUE(gauge->customControlButton()->isHidden());

    // The dump reads back what tours check, under the keys they use.
    kit::Value::Dictionary dump;
    // describeProperties writes into the dictionary it is given; unitText below is the value
    // followed by a degree sign.
    gauge->describeProperties(dump);
    EXPECT_EQ(dump["value"].toDouble(), 256);
    EXPECT_EQ(dump["progress"].toDouble(), 25);
    EXPECT_EQ(dump["maxValue"].toDouble(), 1024);
    EXPECT_EQ(dump["placeholder"].asString(), "Normal level");
    EXPECT_EQ(dump["unitText"].asString(), "256°");
    // glow reads 0 before setGaugeGlow and 8 after it. The second describeProperties call writes
    // into the same dictionary and overwrites the key.
    EXPECT_EQ(dump["glow"].toInteger(), 0);
    setGaugeGlow(*gauge, kit::Color::red(), kit::Color::blue());
    gauge->describeProperties(dump);
    EXPECT_EQ(dump["glow"].toInteger(), 8);
}

TEST_F(ViewPropertiesTest, ControlsTakeTheirOwnAttributesBesideTheirBaseClasses) {
    // rightText null decodes to an empty string, and tintColor reaches the right label's text
    // colour.
    auto sw = build<Switch>(R"({"class": "Switch", "frame": [0, 0, 200, 40], "leftText": "Male", "rightText": null,
        "rightSelected": true, "backColor": "black", "tintColor": "#FF0000", "enabled": false})");
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->leftText(), "Male");
    EXPECT_EQ(sw->rightText(), "");
    EXPECT_TRUE(sw->rightSelected());
    EXPECT_EQ(sw->backColor(), kit::Color::black());
    EXPECT_EQ(sw->rightLabel->textColor(), kit::Color::red()) << "the switch's own tint step ran";
    EXPECT_FALSE(sw->isEnabled()) << "a control's own property";
    kit::Value::Dictionary dump;
    sw->describeProperties(dump);
    EXPECT_EQ(dump["leftText"].asString(), "Male");
    EXPECT_EQ(dump["rightText"].asString(), "");
    EXPECT_TRUE(dump["rightSelected"].asBool());

    auto shutter = build<CameraButton>(R"({"class": "CameraButton", "frame": [0, 0, 100, 100], "type": "video",
        "innerSquare": 20, "ringColor": "red", "title": "Flip"})");
    ASSERT_NE(shutter, nullptr);
    EXPECT_EQ(shutter->type(), CameraButtonType::video);
    EXPECT_EQ(shutter->innerSquare(), 20);
    EXPECT_EQ(shutter->ringColor(), kit::Color::red());
    // Cleared so that the switch's entries cannot satisfy the shutter's checks.
    dump.clear();
    shutter->describeProperties(dump);
    EXPECT_EQ(dump["type"].asString(), "video");
    // A freshly built shutter reports selected as false in its dump.
    EXPECT_FALSE(dump["selected"].asBool()) << "the shutter always shows its selection";
    // The base button's title entry is still written next to the CameraButton's own entries.
    EXPECT_EQ(dump["title"].asString(), "Flip") << "the button's own dump stays";
}

TEST_F(ViewPropertiesTest, DrawingSettersMarkTheViewForDrawing) {
    auto overlay = kit::View::create<GradientOverlayView>(kit::Rect{0, 0, 10, 10});
    auto gauge = kit::View::create<GaugeSliderView>(kit::Rect{0, 0, 300, 300});
    // Both a direct setter and setProperty by key are checked on the overlay, and two glow-related
    // calls on the gauge.
    const std::vector<std::pair<kit::View*, std::function<void()>>> changes = {
        {overlay.get(), [&] { overlay->setStartColor(kit::Color::red()); }},
        {overlay.get(), [&] { ASSERT_TRUE(overlay->setProperty("endColor", "black")); }},
        {gauge.get(), [&] { gauge->setFastGlow(false); }},
        {gauge.get(), [&] { setGaugeGlow(*gauge, kit::Color::red(), kit::Color::blue()); }},
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        auto& [view, change] = changes[i];
        // The mark is cleared before each change, so the check after it sees only that change's
        // effect.
        view->layer()->clearNeedsDisplay();
        change();
        EXPECT_TRUE(view->layer()->needsDisplay()) << "change " << i;
    }
    // Confirms the two overlay changes were actually stored and did not only mark the layer.
    EXPECT_EQ(overlay->startColor(), kit::Color::red());
    EXPECT_EQ(overlay->endColor(), kit::Color::black());
}

}  // namespace
