// Strict decoding of interface-file values and the property tables built on it.
#include "kit/ui/Property.h"

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/ui/View.h"

namespace kit {
namespace {

class PropertyTest : public test::KitTest {};

// Parses text as JSON. On a parse failure it records a non-fatal failure naming the text and the
// parser's error, then returns a default Value so the test goes on and the decoder under test sees
// that value.
Value json(const std::string& text) {
    std::string error;
    auto v = Value::fromJson(text, &error);
    EXPECT_TRUE(v) << text << ": " << error;
    return v ? *v : Value();
}

TEST_F(PropertyTest, DecodersTakeOnlyTheirOwnKind) {
    struct Case {
        const char* decoder;
        const char* json;
        bool ok;
    };
    // Each row names a decoder, a JSON input and whether it must succeed. A whole-valued "3.0" is
    // an integer but "3.5" is not, and "1e12" is refused though whole. Colors come as a hex
    // string, a name or a three-element array, and an array with a component of 2 is refused. A
    // font is a bare size or an object, and a negative size, an unknown weight or an unknown key
    // such as "colour" is refused.
    const std::vector<Case> cases = {
        {"boolean", "true", true},
        {"boolean", "\"no\"", false},
        {"boolean", "1", false},
        {"integer", "3", true},
        {"integer", "3.0", true},
        {"integer", "3.5", false},
        {"integer", "\"x\"", false},
        {"integer", "true", false},
        {"integer", "1e12", false},
        {"number", "2.5", true},
        {"number", "\"2.5\"", false},
        {"number", "null", false},
        {"color", "\"#FF000080\"", true},
        {"color", "\"white\"", true},
        {"color", "[1, 0, 0]", true},
        {"color", "\"#FF00\"", false},
        {"color", "[1, 0]", false},
        {"color", "[2, 0, 0]", false},
        {"color", "\"mauve\"", false},
        {"font", "14", true},
        {"font", "{\"size\": 12, \"weight\": \"bold\"}", true},
        {"font", "{\"name\": \"Didot\", \"size\": 20}", true},
        {"font", "\"14\"", false},
        {"font", "{\"size\": \"big\"}", false},
        {"font", "{\"weight\": \"heavyish\"}", false},
        {"font", "{\"size\": 12, \"colour\": 1}", false},
        {"font", "-3", false},
        {"alignment", "\"center\"", true},
        {"alignment", "\"middle\"", false},
        {"alignment", "1", false},
    };
    for (auto& c : cases) {
        Value v = json(c.json);
        std::string d = c.decoder;
        // The chained conditional falls through to textAlignment for any decoder name other than
        // the five tested before it, so a misspelled name in the table is checked as alignment.
        bool ok = d == "boolean"   ? decode::boolean(v).ok()
                  : d == "integer" ? decode::integer(v).ok()
                  : d == "number"  ? decode::number(v).ok()
                  : d == "color"   ? decode::color(v).ok()
                  : d == "font"    ? decode::font(v).ok()
                                   : decode::textAlignment(v).ok();
        EXPECT_EQ(ok, c.ok) << c.decoder << " of " << c.json;
    }
}

TEST_F(PropertyTest, FontsDecodeSizeWeightAndName) {
    auto bold = decode::font(json(R"({"size": 12, "weight": "bold"})"));
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->pointSize(), 12);
    EXPECT_EQ(bold->weight(), FontWeight::Bold);
    // A bare number decodes as a size with the Regular weight.
    auto plain = decode::font(json("20"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pointSize(), 20);
    EXPECT_EQ(plain->weight(), FontWeight::Regular);
    auto named = decode::font(json(R"({"name": "Helvetica-Bold", "size": 9})"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name(), "Helvetica-Bold");
}

TEST_F(PropertyTest, ASettingChangesTheViewAndMarksItForDrawing) {
    auto v = View::create<View>(Rect{0, 0, 10, 10});
    // The layer's generation is read before the change so the test can show that a successful
    // setting raises it.
    auto before = v->layer()->generation();
    ASSERT_TRUE(v->setProperty("shadowRadius", json("4")));
    EXPECT_EQ(v->layer()->shadowRadius(), 4);
    EXPECT_GT(v->layer()->generation(), before);
    ASSERT_TRUE(v->setProperty("hidden", json("true")));
    EXPECT_TRUE(v->isHidden());

    // A refused value returns an error, and its description must quote the key so the message
    // points at the faulty entry.
    auto wrong = v->setProperty("hidden", json("\"no\""));
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().description.find("\"hidden\""), std::string::npos) << wrong.error().description;
    EXPECT_TRUE(v->isHidden()) << "a refused value changes nothing";
    // A key with no table entry is refused rather than ignored.
    EXPECT_FALSE(v->setProperty("noSuchKey", json("1")));
}

TEST_F(PropertyTest, SubclassTablesExtendTheirBaseAndEachKeyIsListedOnce) {
    // The local subclass exists only to carry one numeric field for the tables to read and write.
    struct Base : View {
        using View::View;
        double level = 0;
    };
    // The tables are static, so each is built once. Each starts from its base table's entries and
    // then adds its own.
    static const PropertyTable base =
        PropertyTable::extending<Base>(View::propertyTable())
            .add("level", decode::number, &Base::level, [](Base& b, double x) { b.level = x; });
    // The derived table declares "level" again with a setter that doubles its input. keys() must
    // still list the key once, and the new setter must replace the inherited one.
    static const PropertyTable derived = PropertyTable::extending<Base>(base).add(
        "level", decode::number, &Base::level, [](Base& b, double x) { b.level = 2 * x; });
    auto keys = derived.keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "level"), 1);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "hidden"), 1);
    Base b;
    // Setting 3 through the derived entry stores 2 × 3 = 6. The getter reads the field back as a
    // Value.
    ASSERT_TRUE(derived.find("level")->set(b, Value(3)));
    EXPECT_EQ(b.level, 6) << "the subclass's declaration wins";
    EXPECT_EQ(derived.find("level")->get(b).toDouble(), 6);
}

}  // namespace
}  // namespace kit
