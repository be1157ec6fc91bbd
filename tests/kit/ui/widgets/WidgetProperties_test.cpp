// Interface-file attributes reach the widgets through their property tables, mark them for
// drawing, and dumps show the widgets' state under the keys tours read.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WidgetTest.h"
#include "kit/ui/widgets/ActivityIndicatorView.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Carousel.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/PageControl.h"
#include "kit/ui/widgets/ProgressView.h"
#include "kit/ui/widgets/RingProgressView.h"
#include "kit/ui/widgets/SegmentedControl.h"
#include "kit/ui/widgets/Slider.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TextField.h"
#include "kit/ui/widgets/TextView.h"
#include "kit/ui/widgets/ToggleSwitch.h"

namespace kit {
namespace {

using test::WidgetTest;

// Parses a JSON literal; a bad literal fails the test with its text and the parser's error, and
// yields an empty Value so the case still runs.
Value json(const std::string& text) {
    std::string error;
    auto v = Value::fromJson(text, &error);
    EXPECT_TRUE(v) << text << ": " << error;
    return v ? *v : Value();
}

// Gives each case a factory, so every case builds its own fresh widget with a 120 by 40 frame.
template <typename T>
std::function<std::shared_ptr<View>()> make() {
    return [] { return View::create<T>(Rect{0, 0, 120, 40}); };
}

TEST_F(WidgetTest, AttributesReachTheWidgetAndMarkItForDrawing) {
    // key and value are what an interface file would carry; took reads the widget back to see that
    // the value landed.
    struct Case {
        std::function<std::shared_ptr<View>()> create;
        const char* key;
        const char* value;
        std::function<bool(View&)> took;
    };
    // The same colour as "#FF0000", so setters fed that string compare equal to it.
    const Color red = Color::rgb(1, 0, 0);
    // Both "font" and "fontSize" set the point size. The activity indicator's "large" style is
    // checked only through its intrinsic width of 37, and the table's "none" separator style
    // through showsSeparators turning false.
    const std::vector<Case> cases = {
        {make<ToggleSwitch>(), "onTintColor", R"("#FF0000")",
         [&](View& v) { return static_cast<ToggleSwitch&>(v).onTintColor() == red; }},
        {make<Slider>(), "thumbTintColor", R"("#FF0000")",
         [&](View& v) { return static_cast<Slider&>(v).thumbTintColor() == red; }},
        {make<TextView>(), "font", "20", [](View& v) { return static_cast<TextView&>(v).font().pointSize() == 20; }},
        {make<TextView>(), "fontSize", "9", [](View& v) { return static_cast<TextView&>(v).font().pointSize() == 9; }},
        {make<TextView>(), "textAlignment", R"("center")",
         [](View& v) { return static_cast<TextView&>(v).textAlignment() == TextAlignment::Center; }},
        {make<TextField>(), "textColor", R"("#FF0000")",
         [&](View& v) { return static_cast<TextField&>(v).textColor() == red; }},
        {make<SegmentedControl>(), "segments", R"(["a", "b", "c"])",
         [](View& v) { return static_cast<SegmentedControl&>(v).numberOfSegments() == 3; }},
        {make<PageControl>(), "currentPageIndicatorTintColor", R"("#FF0000")",
         [&](View& v) { return static_cast<PageControl&>(v).currentPageIndicatorTintColor() == red; }},
        {make<RingProgressView>(), "ringWidth", "3",
         [](View& v) { return static_cast<RingProgressView&>(v).ringWidth() == 3; }},
        {make<ProgressView>(), "trackTintColor", R"("#FF0000")",
         [&](View& v) { return static_cast<ProgressView&>(v).trackTintColor() == red; }},
        {make<ActivityIndicatorView>(), "style", R"("large")",
         [](View& v) { return v.intrinsicContentSize().width == 37; }},
        {make<Label>(), "lines", "0", [](View& v) { return static_cast<Label&>(v).numberOfLines() == 0; }},
        {make<Button>(), "buttonType", R"("system")",
         [](View& v) { return static_cast<Button&>(v).buttonType() == Button::Type::System; }},
        {make<TableView>(), "separatorStyle", R"("none")",
         [](View& v) { return !static_cast<TableView&>(v).showsSeparators(); }},
        {make<ImageView>(), "contentMode", R"("scaleAspectFill")",
         [](View& v) { return v.contentMode() == ContentMode::ScaleAspectFill; }},
    };
    // Each widget sits in the window during its case and is removed after, so cases do not share a
    // widget.
    for (auto& c : cases) {
        auto v = c.create();
        window->addSubview(v);
        // The layer's generation counts marks for drawing; it must grow across setProperty,
        // showing the attribute asked for a redraw.
        auto before = v->layer()->generation();
        auto st = v->setProperty(c.key, json(c.value));
        // A rejected key stops the test here, with the widget class and the error's description.
        ASSERT_TRUE(st) << v->className() << " " << c.key << ": " << st.error().description;
        EXPECT_TRUE(c.took(*v)) << v->className() << " " << c.key;
        EXPECT_GT(v->layer()->generation(), before) << v->className() << " " << c.key << " did not redraw";
        v->removeFromSuperview();
    }
}

// Setting a drawing property from code redraws without anyone calling for it.
TEST_F(WidgetTest, DrawingSettersMarkTheLayer) {
    // Each entry pairs a description with a setter; the description's first word also picks the
    // widget it runs on below.
    const std::vector<std::pair<const char*, std::function<void(View&)>>> setters = {
        {"layer shadow radius", [](View& v) { v.layer()->setShadowRadius(9); }},
        {"layer shadow offset",
         [](View& v) {
             v.layer()->setShadowOffset({2, 2});
         }},
        {"layer border colour", [](View& v) { v.layer()->setBorderColor(Color::red()); }},
        {"layer corner radius", [](View& v) { v.layer()->setCornerRadius(4); }},
        {"layer magnification filter", [](View& v) { v.layer()->setMagnificationFilter(ImageFilter::Nearest); }},
        {"label line break", [](View& v) { static_cast<Label&>(v).setLineBreakMode(LineBreak::Clip); }},
        {"button title font", [](View& v) { static_cast<Button&>(v).setTitleFont(Font::system(30)); }},
        {"switch tint", [](View& v) { static_cast<ToggleSwitch&>(v).setOnTintColor(Color::red()); }},
        {"text view colour", [](View& v) { static_cast<TextView&>(v).setTextColor(Color::red()); }},
    };
    // Four widgets in separate frames, laid out in the window before any setter runs.
    auto label = place<Label>({0, 0, 100, 20});
    auto button = place<Button>({0, 30, 100, 20});
    auto toggle = place<ToggleSwitch>({0, 60, 51, 31});
    auto text = place<TextView>({0, 100, 100, 60});
    for (auto& [what, set] : setters) {
        // Layer setters and "label" entries go to the label; the "button", "switch" and "text"
        // prefixes pick the other widgets, so "text view colour" reaches the text view.
        View* target = label.get();
        if (std::string(what).starts_with("button")) target = button.get();
        if (std::string(what).starts_with("switch")) target = toggle.get();
        if (std::string(what).starts_with("text")) target = text.get();
        // The window's own generation is read rather than the widget's, so the mark must travel up
        // from the subview to the window.
        auto windowBefore = window->layer()->generation();
        set(*target);
        EXPECT_GT(window->layer()->generation(), windowBefore) << what;
    }
}

// Dumps are what describeProperties writes into a dictionary.
TEST_F(WidgetTest, DumpsShowTheWidgetsState) {
    auto dump = [](const View& v) {
        Value::Dictionary d;
        v.describeProperties(d);
        return Value(std::move(d));
    };
    auto button = View::create<Button>(Rect{0, 0, 80, 30});
    button->setTitle("Go");
    // Both sides go through toJson, so the comparison does not depend on how the expected literal
    // was spaced.
    EXPECT_EQ(dump(*button).toJson(), json(R"({"enabled": true, "title": "Go"})").toJson());
    button->setEnabled(false);
    button->setSelected(true);
    // "selected" is absent from the first dump and appears once it is set true.
    EXPECT_EQ(dump(*button).toJson(), json(R"({"enabled": false, "selected": true, "title": "Go"})").toJson());

    auto image = View::create<ImageView>(Rect{0, 0, 10, 10});
    // A fresh image view dumps nothing; the filter key appears only after it is set.
    EXPECT_EQ(dump(*image).toJson(), "{}");
    ASSERT_TRUE(image->setProperty("magnificationFilter", json(R"("nearest")")));
    EXPECT_EQ(dump(*image).toJson(), json(R"({"magnificationFilter": "nearest"})").toJson());

    auto text = View::create<TextView>(Rect{0, 0, 100, 40});
    text->setText("hi");
    text->setEditable(false);
    auto d = dump(*text).asDictionary();
    EXPECT_EQ(d["text"].asString(), "hi");
    EXPECT_EQ(d["editable"].toJson(), "false");
    // Only some keys are checked here; contentOffset's value is not.
    EXPECT_TRUE(d.count("contentOffset")) << "a text view scrolls, and shows where";

    auto field = View::create<TextField>(Rect{0, 0, 100, 30});
    // A text field always lists "text", even when empty; "placeholder" joins once set.
    EXPECT_EQ(dump(*field).toJson(), json(R"({"text": ""})").toJson());
    field->setPlaceholder("Name");
    EXPECT_EQ(dump(*field).toJson(), json(R"({"placeholder": "Name", "text": ""})").toJson());

    auto segments = View::create<SegmentedControl>(std::vector<std::string>{"One", "Two"});
    segments->setSelectedSegmentIndex(1);
    EXPECT_EQ(dump(*segments).toJson(), json(R"({"segments": ["One", "Two"], "selectedSegmentIndex": 1})").toJson());

    auto carousel = View::create<Carousel>(Rect{0, 0, 100, 100});
    carousel->setType(CarouselType::InvertedRotary);
    // With no items the carousel dumps currentItem as -1 and items as 0, and the type by its name.
    EXPECT_EQ(dump(*carousel).toJson(), json(R"({"currentItem": -1, "items": 0, "type": "invertedRotary"})").toJson());
}

}  // namespace
}  // namespace kit
