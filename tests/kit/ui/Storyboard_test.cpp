// The interface loader refuses bad files with a message naming the file, the scene and the element.
#include "kit/ui/Storyboard.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kit {
namespace {

// Fixture giving each test a temporary directory and a helper that writes a storyboard file there
// and loads it; every case in a test rewrites the same file, so only the last written document is
// ever loaded.
class StoryboardTest : public test::KitTest {
protected:
    // Wraps the given scene objects, already joined with commas, in a document named "Bad" whose
    // initial scene is always "a", so every case defines or refers to a scene with id "a".
    Result<std::shared_ptr<Storyboard>> load(const std::string& scenes) {
        auto file = dir.path() / "Bad.json";
        // The temporary ofstream is flushed and closed at the end of this full expression, so the
        // file is complete before loadFile reads it.
        std::ofstream(file) << R"({"name": "Bad", "initial": "a", "scenes": [)" << scenes << "]}";
        return Storyboard::loadFile(file.string());
    }
    test::TempDir dir;
};

// Each case lists fragments that must all appear in the error description; matching is by
// substring, so the order of fragments is not checked, but the arrow-separated paths fix the order
// of scenes within a reported cycle.
TEST_F(StoryboardTest, BadFilesAreRefusedNamingFileSceneAndElement) {
    struct Case {
        const char* what;
        std::string scenes;
        // Substrings expected in the message: usually the file name, the quoted scene, the element
        // name and the offending key, plus wording about what was wrong.
        std::vector<std::string> said;
    };
    // In the two-scene cycle the scene reported is "b", whose element "back" closes the loop to
    // "a", giving the path a -> b -> a.
    const std::vector<Case> cases = {
        {"a scene embedding itself",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "embed": "a"}]}})",
         {"Bad.json", "scene \"a\"", "\"box\"", "\"embed\"", "cycle", "\"a\" -> \"a\""}},
        {"two scenes embedding each other",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "top", "embed": "b"}]}},
            {"id": "b", "class": "ViewController", "view": {"subviews": [{"name": "back", "embed": "a"}]}})",
         {"Bad.json", "scene \"b\"", "\"back\"", "\"a\" -> \"b\" -> \"a\""}},
        {"a navigation root naming its own scene",
         R"({"id": "a", "class": "NavigationController", "root": "a"})",
         {"Bad.json", "scene \"a\"", "\"root\"", "cycle"}},
        {"tabs coming back through a navigation root",
         R"({"id": "a", "class": "TabBarController", "tabs": ["n"]},
            {"id": "n", "class": "NavigationController", "root": "a"})",
         {"scene \"n\"", "\"root\"", "\"a\" -> \"n\" -> \"a\""}},
        {"a frame given as text",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "frame": "abc"}]}})",
         {"Bad.json", "scene \"a\"", "\"box\"", "\"frame\""}},
        {"a frame of two numbers",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "frame": [1, 2]}]}})",
         {"scene \"a\"", "\"box\"", "\"frame\""}},
        {"a frame with text in it",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "frame": [0, 0, "10", 10]}]}})",
         {"scene \"a\"", "\"box\"", "\"frame\""}},
        // JSON has no infinity: a number beyond the double range is refused with the file.
        {"a frame with a number too large to be finite",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "frame": [0, 0, 1e400, 10]}]}})",
         {"Bad.json"}},
        {"a phone frame that is not a list",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "frame": {"phone": 3}}]}})",
         {"scene \"a\"", "\"box\"", "\"frame\""}},
        {"a bool given as text",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "hidden": "no"}]}})",
         {"Bad.json", "scene \"a\"", "\"box\"", "\"hidden\"", "true or false", "\"no\""}},
        {"a tag given as text",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "tag": "x"}]}})",
         {"scene \"a\"", "\"box\"", "\"tag\"", "whole number"}},
        {"a colour of the wrong kind in the attributes",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "attributes": {"backgroundColor": 7}}]}})",
         {"scene \"a\"", "\"box\"", "\"attributes\"", "\"backgroundColor\"", "colour"}},
        {"an unknown property",
         R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "box", "sparkle": true}]}})",
         {"scene \"a\"", "\"box\"", "unknown", "\"sparkle\""}},
    };
    for (auto& c : cases) {
        auto sb = load(c.scenes);
        // ASSERT ends the whole test at the first case that loads, so later cases are not run
        // after such a failure.
        ASSERT_FALSE(sb) << c.what;
        // Every expected fragment is checked even after one is missing, and the failure prints the
        // full description to show what was said instead.
        for (auto& s : c.said)
            EXPECT_NE(sb.error().description.find(s), std::string::npos)
                << c.what << ": \"" << s << "\" missing from: " << sb.error().description;
    }
}

// Scenes holding scenes deeper than any real screen are refused at the load, before anything is
// built: chains of 5,000 embedded scenes once crashed the view loading, and 20,000 navigation
// roots kept the layout busy for minutes. Chains are walked without recursion, and one closed into
// a cycle is refused as such, with a message of reasonable length.
TEST_F(StoryboardTest, ScenesNestedDeeperThanAnyScreenAreRefused) {
    // Deepest nesting accepted: a chain of 32 scenes loads and one of 33 is refused, and the
    // messages must quote this same value as "nested more than 32 deep".
    const std::size_t most = 32;
    // A chain of `n` scenes, each holding the next as `how` ("root", "tabs" or "embed"); `closed`:
    // the last holds the first.
    auto chain = [&](std::size_t n, const std::string& how, bool closed) {
        std::string scenes;
        // Index 0 is "a", so the chain starts at the document's initial scene; the rest are "s1",
        // "s2" and so on, e.g. n = 3 gives a, s1, s2.
        auto id = [](std::size_t i) { return i == 0 ? std::string("a") : "s" + std::to_string(i); };
        for (std::size_t i = 0; i < n; ++i) {
            // A comma before every scene but the first keeps the JSON list valid.
            if (!scenes.empty()) scenes += ",";
            const bool last = i + 1 == n;
            // An open chain ends with a plain ViewController holding nothing, so n scenes give n -
            // 1 links; the break ends the loop, as this is the last index anyway.
            if (last && !closed) {
                scenes += R"({"id": ")" + id(i) + R"(", "class": "ViewController"})";
                break;
            }
            // In a closed chain the last scene points back to "a", e.g. n = 3 gives a -> s1 -> s2
            // -> a.
            const std::string next = last ? "a" : id(i + 1);
            // "root" and "tabs" build container scenes; any other value builds a ViewController
            // whose subview "box" embeds the next scene.
            if (how == "root")
                scenes += R"({"id": ")" + id(i) + R"(", "class": "NavigationController", "root": ")" + next + "\"}";
            else if (how == "tabs")
                scenes += R"({"id": ")" + id(i) + R"(", "class": "TabBarController", "tabs": [")" + next + "\"]}";
            else
                scenes += R"({"id": ")" + id(i) +
                          R"(", "class": "ViewController", "view": {"subviews": [{"name": "box", "embed": ")" + next +
                          "\"}]}}";
        }
        return scenes;
    };
    // Each case gives the chain length, how each scene holds the next, and whether the load must
    // fail; 32 and 33 bracket the limit for all three kinds of link.
    const struct {
        std::size_t scenes;
        const char* how;
        bool refused;
    } cases[] = {{most, "embed", false},   {most, "root", false},    {most, "tabs", false}, {most + 1, "embed", true},
                 {most + 1, "root", true}, {most + 1, "tabs", true}, {5000, "embed", true}, {20000, "root", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scenes) + " scenes by " + c.how);
        // Every case here uses an open chain, so a refusal can only come from depth, not from a
        // cycle.
        auto sb = load(chain(c.scenes, c.how, false));
        // The printed description is cut at 300 characters so that a failure report stays readable
        // however long the message is.
        ASSERT_EQ(!sb, c.refused) << (sb ? "" : sb.error().description.substr(0, 300));
        if (!sb) {
            const auto& said = sb.error().description;
            EXPECT_NE(said.find("Bad.json"), std::string::npos) << said;
            EXPECT_NE(said.find("nested more than 32 deep"), std::string::npos) << said;
            // The depth error must stay under 300 characters whatever the chain length, so it
            // cannot list every scene of the chain.
            EXPECT_LT(said.size(), 300u) << said.substr(0, 300);
        } else {
            // Chains at the limit are also instantiated and their top view loaded, so an accepted
            // document must build as well as parse.
            auto top = sb.value()->instantiateInitialViewController();
            ASSERT_TRUE(top);
            top->view();
        }
    }
    // A closed chain of 20000 navigation roots is both past the limit and a cycle; the message
    // must call it a cycle, name the "root" key and begin its path at a -> s1, yet stay under 1000
    // characters.
    auto closed = load(chain(20000, "root", true));
    ASSERT_FALSE(closed);
    const auto& said = closed.error().description;
    EXPECT_NE(said.find("cycle"), std::string::npos) << said.substr(0, 300);
    EXPECT_NE(said.find("\"root\""), std::string::npos) << said.substr(0, 300);
    EXPECT_NE(said.find("\"a\" -> \"s1\""), std::string::npos) << said.substr(0, 300);
    EXPECT_LT(said.size(), 1000u) << "the cycle is shortened in the message";
}

// Every widget class decodes its attributes strictly: a value of the wrong kind fails the load with
// the file, the scene, the element and the key.
TEST_F(StoryboardTest, WidgetAttributesOfTheWrongKindFailTheLoad) {
    // Each case puts one attribute of the wrong kind on a subview "w" of the given widget class.
    struct Case {
        const char* cls;
        const char* attribute;  // "key": value
        // A fragment of what the loader expected, e.g. "true or false" for a bool, or one allowed
        // name such as "\"system\"" for a list of choices.
        const char* expected;   // what the message says was expected
    };
    const std::vector<Case> cases = {
        {"Button", R"("title": 5)", "text"},
        {"Button", R"("enabled": "yes")", "true or false"},
        {"Button", R"("font": "big")", "a font"},
        {"Button", R"("buttonType": "fancy")", "\"system\""},
        {"Label", R"("lines": "2")", "whole number"},
        {"Label", R"("textAlignment": "middle")", "\"center\""},
        {"Label", R"("textColor": "#12")", "colour"},
        {"ImageView", R"("contentMode": 3)", "\"scaleAspectFit\""},
        {"ImageView", R"("magnificationFilter": "blurry")", "\"nearest\""},
        {"ToggleSwitch", R"("on": 1)", "true or false"},
        {"ToggleSwitch", R"("onTintColor": "green-ish")", "colour"},
        {"Slider", R"("value": "0.5")", "a number"},
        {"SegmentedControl", R"("segments": ["a", 2])", "list of texts"},
        {"SegmentedControl", R"("selectedSegmentIndex": 1.5)", "whole number"},
        {"TextView", R"("font": {"size": 12, "weight": "fat"})", "\"semibold\""},
        {"TextView", R"("editable": "false")", "true or false"},
        {"TextField", R"("placeholder": ["Name"])", "text"},
        {"ScrollView", R"("contentHeight": "tall")", "a number"},
        {"TableView", R"("rowHeight": -4)", "0 or more"},
        {"TableView", R"("separatorStyle": "dotted")", "\"singleLine\""},
        {"TableViewCell", R"("selectionStyle": true)", "\"none\""},
        {"PageControl", R"("numberOfPages": "3")", "whole number"},
        {"ProgressView", R"("progress": null)", "a number"},
        {"ActivityIndicatorView", R"("style": "huge")", "\"large\""},
        {"ProgressHUD", R"("label": 3)", "text"},
    };
    for (auto& c : cases) {
        // Builds scene "a" with one subview named "w" of class cls, with the attribute written
        // straight into the subview object beside "class".
        auto sb = load(
            std::string(R"({"id": "a", "class": "ViewController", "view": {"subviews": [{"name": "w", "class": ")") +
            c.cls + R"(", )" + c.attribute + "}]}}");
        ASSERT_FALSE(sb) << c.cls << " " << c.attribute;
        // The key is the attribute text up to the colon, quotes included, e.g. "\"title\": 5"
        // gives "\"title\"", so the message must quote the key.
        std::string key = std::string(c.attribute).substr(0, std::string(c.attribute).find(':'));
        // Each message must name the file, the scene, the element, the widget class, the quoted
        // key and what was expected.
        for (std::string said : {std::string("Bad.json"), std::string("scene \"a\""), std::string("\"w\""),
                                 std::string(c.cls), key, std::string(c.expected)})
            EXPECT_NE(sb.error().description.find(said), std::string::npos)
                << c.cls << " " << c.attribute << ": \"" << said << "\" missing from: " << sb.error().description;
    }
}

// Counterpart to the refusals: scene "c" is reached both as a tab and as the navigation root, so a
// scene reached by two paths is not taken for a cycle; frames per device or as four numbers, and
// an embed, also load.
TEST_F(StoryboardTest, ContainersAndFramesThatAreFineLoad) {
    auto sb = load(R"({"id": "a", "class": "TabBarController", "tabs": ["n", "c"]},
                      {"id": "n", "class": "NavigationController", "root": "c"},
                      {"id": "c", "class": "ViewController", "view": {"subviews": [
                          {"name": "box", "frame": {"phone": [1, 2, 30, 40.5], "pad": [0, 0, 1, 1]}},
                          {"name": "holder", "frame": [0, 0, 100, 100], "embed": "d"}]}},
                      {"id": "d", "class": "ViewController"})");
    // The description is only read when the assertion fails, i.e. when the load gave an error.
    ASSERT_TRUE(sb) << sb.error().description;
    // Instantiating the initial tab bar scene checks that the accepted document builds as well as
    // loads.
    auto vc = (*sb)->instantiateInitialViewController();
    ASSERT_TRUE(vc);
}

}  // namespace
}  // namespace kit
