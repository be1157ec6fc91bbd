// The camera tour on the real program: a still picture for the camera and a model that knows its
// scene; the poses in the dump and in the shot, the settings sheet, Single, a failed flip, Back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "kit/gfx/Image.h"

namespace {

// Built test data for the pose model, read from the binary directory: the still picture
// `scene.png`, the model `scene.onnx` and the expected people in `scene.json`.
const std::filesystem::path kModels = std::filesystem::path(UMBRA_BINARY_DIR) / "testdata" / "pose";

// Reads a dump and returns the `poses` array of its `previewImageView`, or an empty array when the
// view or the field is missing or not an array. `keep` is static so the returned reference
// outlives the call, but each call overwrites it, so a reference from an earlier call must not be
// used after the next one.
const kit::Value::Array& poses(const std::filesystem::path& dump) {
    static kit::Value keep;
    keep = e2e::readJson(dump);
    static const kit::Value::Array none;
    auto* view = e2e::findNamed(*e2e::get(keep, "window"), "previewImageView");
    auto* p = view ? e2e::get(*view, "poses") : nullptr;
    return p && p->isArray() ? p->asArray() : none;
}

TEST(CameraTour, ShowsTheScenesPeopleTheSheetAndOnePoseWithSingle) {
    kit::test::TempDir home, shots;
    auto tour = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "camera.txt";
    // The picture stands in for the camera and the model for pose detection; the tour script
    // writes numbered dumps and shots into `shots`.
    auto run =
        e2e::runProgram("--headless --clock manual --audio null --home '" + home.path().string() + "' --shots '" +
                        shots.path().string() + "' --camera '" + (kModels / "scene.png").string() + "' --pose-model '" +
                        (kModels / "scene.onnx").string() + "' --script '" + tour.string() + "'");
    const std::string& output = run.output;
    ASSERT_EQ(run.status, 0) << output;

    // The first shot's dump must hold exactly three people before their joints are compared.
    const auto& people = poses(shots.path() / "camera-01-poses.json");
    ASSERT_EQ(people.size(), 3u);
    auto expected = e2e::readJson(kModels / "scene.json");
    const auto& want = e2e::get(expected, "people")->asArray();
    // People and joints are matched by position in the arrays, so the order must equal
    // `scene.json`; each of the 17 joints must agree in name and lie within 1e-3 in x and y.
    for (size_t i = 0; i < 3; ++i) {
        const auto& got = e2e::get(people[i], "joints")->asArray();
        const auto& exp = e2e::get(want[i], "joints")->asArray();
        ASSERT_EQ(got.size(), 17u);
        for (size_t j = 0; j < 17; ++j) {
            EXPECT_EQ(e2e::get(got[j], "name")->asString(), e2e::get(exp[j], "name")->asString());
            EXPECT_NEAR(*e2e::get(got[j], "x")->toDouble(), *e2e::get(exp[j], "x")->toDouble(), 1e-3);
            EXPECT_NEAR(*e2e::get(got[j], "y")->toDouble(), *e2e::get(exp[j], "y")->toDouble(), 1e-3);
        }
    }
    // The shot: the 640 x 480 picture fitted into 390 x 844 points at scale 3; the first person's
    // nose at (130, 90) is a green dot, the middle of its hips a white line.
    auto px = kit::Image::load(shots.path() / "camera-01-poses.png");
    ASSERT_TRUE(px.ok());
    // k = 390 / 640 = 0.609375, so the picture is 292.5 points high and `top` = (844 - 292.5) / 2
    // = 275.75. The nose (130, 90) maps to pixel x = round(130 * k * 3) = 238 and y =
    // round((275.75 + 54.84) * 3) = 992.
    const double k = 390.0 / 640, top = (844 - 480 * k) / 2;
    auto at = [&](double x, double y) {
        auto c =
            (*px)->pixel(static_cast<int>(std::lround(x * k * 3)), static_cast<int>(std::lround((top + y * k) * 3)));
        // Channels come as 0 to 1 and are scaled to 0 to 255, then truncated.
        return std::array<int, 3>{int(c.r * 255), int(c.g * 255), int(c.b * 255)};
    };
    auto nose = at(130, 90);
    // Green means little red and much green.
    EXPECT_LT(nose[0], 60);
    EXPECT_GT(nose[1], 200);
    auto hips = at(130, 270);
    // White is checked only through red and blue both being high.
    EXPECT_GT(hips[0], 200);
    EXPECT_GT(hips[2], 200);

    // The whole settings dump as JSON text, searched for each label together with its value in
    // parentheses.
    auto sheet = e2e::readJson(shots.path() / "camera-02-settings.json").toJson();
    EXPECT_NE(sheet.find("Joint confidence threshold (0.1)"), std::string::npos);
    EXPECT_NE(sheet.find("Adjacent joint refinement steps (3)"), std::string::npos);
    // After Single, the third dump shows exactly one person.
    EXPECT_EQ(poses(shots.path() / "camera-03-single.json").size(), 1u);
    // The failed flip is checked only through its console line.
    EXPECT_NE(output.find("Failed to flip camera with error invalidInput"), std::string::npos);
    // After Back, the dump no longer names `GhostCamera` anywhere.
    EXPECT_EQ(e2e::readJson(shots.path() / "camera-05-back.json").toJson().find("GhostCamera"), std::string::npos);
}

TEST(CameraTour, WithoutAModelThePictureShowsWithTheMessage) {
    kit::test::TempDir home;
    // No `--pose-model` is passed, so the camera screen opens without a model.
    auto script = "wait 2\ntap btSLS\nwait 1\ndump " + (home.path() / "open.json").string() + "\n";
    auto run = e2e::runTour(home.path(), script, "--camera '" + (kModels / "scene.png").string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    auto dump = e2e::readJson(home.path() / "open.json");
    auto* message = e2e::findNamed(*e2e::get(dump, "window"), "modelMessage");
    ASSERT_TRUE(message);
    EXPECT_FALSE(e2e::get(*message, "hidden")->asBool());
    // `rfind` at 0 returning 0 means the text starts with this prefix.
    EXPECT_EQ(e2e::get(*message, "text")->asString().rfind("Failed to load model. ", 0), 0u);
    auto* view = e2e::findNamed(*e2e::get(dump, "window"), "previewImageView");
    ASSERT_TRUE(view);
    // More than three images shown means the picture keeps updating even though the model failed
    // to load.
    EXPECT_GT(*e2e::get(*view, "imagesShown")->toDouble(), 3);
}

}  // namespace
