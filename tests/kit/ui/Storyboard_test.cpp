// The interface loader refuses bad files with a message naming the file, the scene and the element.
#include "kit/ui/Storyboard.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kit {
namespace {

class StoryboardTest : public test::KitTest {
protected:
    Result<std::shared_ptr<Storyboard>> load(const std::string& scenes) {
        auto file = dir.path() / "Bad.json";
        std::ofstream(file) << R"({"name": "Bad", "initial": "a", "scenes": [)" << scenes << "]}";
        return Storyboard::loadFile(file.string());
    }
    test::TempDir dir;
};

TEST_F(StoryboardTest, BadFilesAreRefusedNamingFileSceneAndElement) {
    struct Case {
        const char* what;
        std::string scenes;
        std::vector<std::string> said;
    };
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
        ASSERT_FALSE(sb) << c.what;
        for (auto& s : c.said)
            EXPECT_NE(sb.error().description.find(s), std::string::npos)
                << c.what << ": \"" << s << "\" missing from: " << sb.error().description;
    }
}

TEST_F(StoryboardTest, ContainersAndFramesThatAreFineLoad) {
    auto sb = load(R"({"id": "a", "class": "TabBarController", "tabs": ["n", "c"]},
                      {"id": "n", "class": "NavigationController", "root": "c"},
                      {"id": "c", "class": "ViewController", "view": {"subviews": [
                          {"name": "box", "frame": {"phone": [1, 2, 30, 40.5], "pad": [0, 0, 1, 1]}},
                          {"name": "holder", "frame": [0, 0, 100, 100], "embed": "d"}]}},
                      {"id": "d", "class": "ViewController"})");
    ASSERT_TRUE(sb) << sb.error().description;
    auto vc = (*sb)->instantiateInitialViewController();
    ASSERT_TRUE(vc);
}

}  // namespace
}  // namespace kit
