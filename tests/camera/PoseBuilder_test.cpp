/*
 * Checks how raw model maps become joints and poses. Grid fills channel-major heatmap, offset and
 * displacement buffers. PoseNetOutput::make wraps them for a 513 x 513 input, with cells 16 px
 * apart as the traced positions show. PoseBuilder then either takes the strongest cell per joint
 * (buildSinglePose) or grows several poses from root cells along the edges (buildPoses). Each test
 * traces a few cells through to positions, validity and scores.
 */
#include "camera/PoseBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camera/Joint.h"
#include "camera/Pose.h"
#include "camera/PoseNetOutput.h"

namespace {

using N = Joint::Name;
// Used to show that NaN coordinates give no cell and that a NaN score passes no threshold.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A small model output: zero maps of H x W cells, filled in by the test.
struct Grid {
    int h, w;
    // Per cell there are 17 heat channels (one per joint), 34 offset channels (17 dy, then 17 dx)
    // and 32 channels per displacement map (16 dy, then 16 dx).
    std::vector<float> heat, offs, fwd, bwd;
    Grid(int height, int width)
        : h(height), w(width), heat(17 * h * w), offs(34 * h * w), fwd(32 * h * w), bwd(32 * h * w) {}
    // Channel-major index (c * h + y) * w + x; in a 4 x 4 grid, channel 1, row 0, column 0 is
    // element 16.
    float& at(std::vector<float>& v, int c, int y, int x) { return v[static_cast<size_t>((c * h + y) * w + x)]; }
    void heatAt(N j, int y, int x, double v) { at(heat, Joint::rawValue(j), y, x) = static_cast<float>(v); }
    // Takes dx before dy but stores dy in the joint's channel and dx 17 channels later, the layout
    // ChannelLayout checks.
    void offsetAt(N j, int y, int x, double dx, double dy) {
        at(offs, Joint::rawValue(j), y, x) = static_cast<float>(dy);
        at(offs, 17 + Joint::rawValue(j), y, x) = static_cast<float>(dx);
    }
    // Edge e keeps dy in channel e and dx in channel 16 + e, so e must be 0 to 15.
    void forwardAt(int e, int y, int x, double dx, double dy) {
        at(fwd, e, y, x) = static_cast<float>(dy);
        at(fwd, 16 + e, y, x) = static_cast<float>(dx);
    }
    PoseNetOutput output() const {
        std::map<std::string, kit::Tensor> m;
        m["heatmap"] = kit::Tensor({1, 17, h, w}, heat);
        m["offsets"] = kit::Tensor({1, 34, h, w}, offs);
        m["displacementFwd"] = kit::Tensor({1, 32, h, w}, fwd);
        m["displacementBwd"] = kit::Tensor({1, 32, h, w}, bwd);
        // If make fails, the EXPECT_TRUE records it before value() is read.
        auto r = PoseNetOutput::make(m, {513, 513}, 16);
        EXPECT_TRUE(r.ok());
        return r.value();
    }
    // A builder whose transform is the identity (frame = model input size).
    PoseBuilder builder(PoseBuilderConfiguration c = {}) const { return PoseBuilder(output(), c, kit::Size{513, 513}); }
};

int validCount(const Pose& p) {
    int n = 0;
    // Adds the bool flag as 0 or 1, so the result is the number of valid joints.
    for (const auto& j : p.joints) n += j->isValid;
    return n;
}

TEST(PoseTypes, EdgesAndNames) {
    // Collects the indices of the edges that Pose::edgesFor lists for one joint, in the order
    // given.
    auto indices = [](N n) {
        std::vector<int64_t> out;
        for (const auto& e : Pose::edgesFor(n)) out.push_back(e.index);
        return out;
    };
    EXPECT_EQ(indices(N::nose), (std::vector<int64_t>{0, 2, 4, 10}));
    EXPECT_EQ(indices(N::leftShoulder), (std::vector<int64_t>{4, 5, 7}));
    EXPECT_EQ(indices(N::leftAnkle), (std::vector<int64_t>{9}));
    EXPECT_EQ(indices(N::rightEar), (std::vector<int64_t>{3}));
    // Only raw values 0 to 16 name a joint; 16 is the right ankle.
    EXPECT_FALSE(Joint::nameFromRawValue(17));
    EXPECT_FALSE(Joint::nameFromRawValue(-1));
    EXPECT_EQ(Joint::nameFromRawValue(16), N::rightAnkle);

    // A default pose has confidence 0, and every joint carries its own name, is invalid and sits
    // at the origin.
    Pose p;
    EXPECT_EQ(p.confidence, 0.0);
    for (auto n : Joint::allNames()) {
        EXPECT_EQ(p[n]->name, n);
        EXPECT_FALSE(p[n]->isValid);
        EXPECT_EQ(p[n]->position, (kit::Point{0, 0}));
    }
    Pose copy = p;  // joints are shared
    // The write through the copy shows in the original, so copying a Pose is shallow for its
    // joints.
    copy[N::nose]->confidence = 0.5;
    EXPECT_EQ(p[N::nose]->confidence, 0.5);
}

// A position maps to the nearest cell centre at 16 px spacing. At 7.9 it stays in cell 0, while
// 8.0 goes to cell 1, and -8.0 goes below 0 and so off the grid. In the 5-cell grid, 71.9 is cell
// 4 and 72 falls past it. NaN and huge values give no cell.
TEST(PoseNetOutputTest, CellForPosition) {
    auto out = Grid(5, 5).output();
    struct Case {
        double x, y;
        std::optional<PoseNetCell> cell;
    };
    const Case cases[] = {
        {7.9, 8.0, PoseNetCell{1, 0}}, {-7.9, 0, PoseNetCell{0, 0}},
        {-8.0, 0, std::nullopt},       {4 * 16 + 7.9, 0, PoseNetCell{0, 4}},
        {4 * 16 + 8, 0, std::nullopt}, {kNaN, 0, std::nullopt},
        {1e300, 0, std::nullopt},      {0, -1e300, std::nullopt},
    };
    // The streamed coordinates name the failing case.
    for (const auto& c : cases) EXPECT_EQ(out.cellForPosition({c.x, c.y}), c.cell) << c.x << "," << c.y;
}

TEST(PoseNetOutputTest, ChannelLayout) {
    Grid g(2, 2);
    g.at(g.offs, 0, 1, 1) = 1;   // nose dy
    g.at(g.offs, 17, 1, 1) = 2;  // nose dx
    g.at(g.offs, 16, 1, 1) = 3;  // right ankle dy
    g.at(g.offs, 33, 1, 1) = 4;  // right ankle dx
    g.at(g.fwd, 15, 1, 1) = 5;   // edge 15 dy
    g.at(g.fwd, 31, 1, 1) = 6;   // edge 15 dx
    auto out = g.output();
    // Both maps come back as (dx, dy) points built from their dy-first channel pairs.
    EXPECT_EQ(out.offsetVector(N::nose, {1, 1}), (kit::Point{2, 1}));
    EXPECT_EQ(out.offsetVector(N::rightAnkle, {1, 1}), (kit::Point{4, 3}));
    EXPECT_EQ(out.forwardDisplacement(15, {1, 1}), (kit::Point{6, 5}));
}

TEST(PoseNetOutputTest, RefusesMissingOrMisshapenOutputs) {
    Grid g(3, 3);
    std::map<std::string, kit::Tensor> m;
    m["heatmap"] = kit::Tensor({1, 17, 3, 3}, g.heat);
    m["offsets"] = kit::Tensor({1, 34, 3, 3}, g.offs);
    m["displacementFwd"] = kit::Tensor({1, 32, 3, 3}, g.fwd);
    // The backward displacement map is absent here, so make must fail and name it.
    auto missing = PoseNetOutput::make(m, {513, 513}, 16);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description, "Failed to get the backwardDisplacementMap MLMultiArray");

    // Each later shape differs from the other maps in grid, channel count or rank, and each is
    // refused.
    m["displacementBwd"] = kit::Tensor({1, 32, 3, 2}, std::vector<float>(32 * 6));  // another grid
    EXPECT_FALSE(PoseNetOutput::make(m, {513, 513}, 16).ok());
    m["displacementBwd"] = kit::Tensor({1, 16, 3, 3}, std::vector<float>(16 * 9));  // too few channels
    EXPECT_FALSE(PoseNetOutput::make(m, {513, 513}, 16).ok());
    m["displacementBwd"] = kit::Tensor({32, 9}, std::vector<float>(32 * 9));  // not 3-D
    EXPECT_FALSE(PoseNetOutput::make(m, {513, 513}, 16).ok());
}

TEST(SinglePoseBuilder, StrongestCellOfEachJoint) {
    // The frame is 1026 x 256.5 for a 513 x 513 input, so x is scaled by 2 and y by 0.5.
    Grid g(4, 4);
    // The strongest nose is at row 2, column 1, so its centre is (16, 32); with offset (3, -2)
    // that becomes (19, 30), or (38, 15) in the frame.
    g.heatAt(N::nose, 2, 1, 0.7);
    g.heatAt(N::nose, 3, 3, 0.6);
    g.offsetAt(N::nose, 2, 1, 3, -2);
    g.heatAt(N::leftEye, 1, 2, 0.1);   // equals the threshold: valid
    g.heatAt(N::rightEye, 0, 3, 0.5);  // equal maxima: the upper row wins
    g.heatAt(N::rightEye, 2, 0, 0.5);
    // Every other leftEar cell is 0, so the maximum is 0. The row-major scan keeps the first such
    // cell, (0, 0), and its offset (5, 6) still sets the position.
    g.heatAt(N::leftEar, 1, 1, -0.5);  // nothing above 0: cell (0, 0), confidence 0
    g.offsetAt(N::leftEar, 0, 0, 5, 6);
    auto poses = PoseBuilder(g.output(), {}, kit::Size{513 * 2, 513 / 2.0}).buildSinglePose();
    ASSERT_EQ(poses.size(), 1u);
    const Pose& p = poses[0];
    EXPECT_TRUE(p[N::nose]->isValid);
    EXPECT_EQ(p[N::nose]->cell, (PoseNetCell{2, 1}));
    EXPECT_DOUBLE_EQ(p[N::nose]->position.x, (16 + 3) * 2.0);  // scaled to the frame
    EXPECT_DOUBLE_EQ(p[N::nose]->position.y, (32 - 2) * 0.5);
    EXPECT_TRUE(p[N::leftEye]->isValid);
    EXPECT_EQ(p[N::rightEye]->cell, (PoseNetCell{0, 3}));
    EXPECT_FALSE(p[N::leftEar]->isValid);
    EXPECT_EQ(p[N::leftEar]->cell, (PoseNetCell{0, 0}));
    EXPECT_EQ(p[N::leftEar]->confidence, 0.0);
    EXPECT_DOUBLE_EQ(p[N::leftEar]->position.x, 5 * 2.0);
    // 0.7 + 0.1 + 0.5 = 1.3, divided by 17 ≈ 0.0765; the zero-confidence joints still count in the
    // divisor.
    EXPECT_NEAR(p.confidence, (0.7 + 0.1 + 0.5) / 17, 1e-7);  // all 17, valid or not
}

// A cell becomes a root when its score reaches jointConfidenceThreshold and no cell in its window
// beats it. As these cases show, only a strictly higher cell in a different row and a different
// column stops it. Each lone root scores score / 17, for example 0.125 / 17 ≈ 0.0074, which is
// above the 0.005 pose threshold, so roots and poses match one to one.
TEST(MultiPoseBuilder, WindowRuleAndThresholds) {
    struct Case {
        const char* what;
        std::function<void(Grid&)> fill;
        PoseBuilderConfiguration config;
        int roots;  // poses found, with a pose threshold low enough for a lone root
    };
    auto low = [] {
        PoseBuilderConfiguration c;
        c.poseConfidenceThreshold = 0.005;
        c.jointConfidenceThreshold = 0.125;
        return c;
    };
    auto radius0 = low();
    radius0.localSearchRadius = 0;
    auto negative = low();
    negative.localSearchRadius = -4;
    const Case cases[] = {
        {"nothing at the threshold", [](Grid& g) { g.heatAt(N::nose, 3, 3, 0.124); }, low(), 0},
        {"at the threshold", [](Grid& g) { g.heatAt(N::nose, 3, 3, 0.125); }, low(), 1},
        {"higher in the same row and column does not count",
         [](Grid& g) {
             g.heatAt(N::nose, 3, 3, 0.5);
             g.heatAt(N::nose, 3, 4, 0.9);
             g.heatAt(N::nose, 5, 3, 0.9);
         },
         low(), 3},  // (3,4) and (5,3) see each other diagonally, with equal values
        {"a higher diagonal neighbour stops it",
         [](Grid& g) {
             g.heatAt(N::leftEye, 3, 3, 0.5);
             g.heatAt(N::leftEye, 4, 4, 0.9);
         },
         low(), 1},
        {"an equal diagonal neighbour does not",
         [](Grid& g) {
             g.heatAt(N::leftEye, 1, 1, 0.5);
             g.heatAt(N::leftEye, 2, 2, 0.5);
         },
         low(), 2},
        {"radius 0: every cell at the threshold",
         [](Grid& g) {
             g.heatAt(N::leftEye, 0, 0, 0.5);
             g.heatAt(N::leftEye, 1, 1, 0.9);
         },
         radius0, 2},
        {"a negative radius acts as 0",
         [](Grid& g) {
             g.heatAt(N::leftEye, 0, 0, 0.5);
             g.heatAt(N::leftEye, 1, 1, 0.9);
         },
         negative, 2},
        {"NaN passes no threshold", [](Grid& g) { g.heatAt(N::nose, 3, 3, kNaN); }, low(), 0},
    };
    for (const auto& c : cases) {
        Grid g(8, 8);
        c.fill(g);
        auto cfg = c.config;
        // The roots are at least 16 px apart, so none is matched into another pose.
        cfg.matchingJointDistance = 1;  // roots further apart than this are separate poses
        EXPECT_EQ(static_cast<int>(g.builder(cfg).buildPoses().size()), c.roots) << c.what;
    }
}

TEST(MultiPoseBuilder, GrowsAPoseAlongTheEdges) {
    Grid g(8, 8);
    // Nose at cell (2, 2) with an offset, left eye found through the forward displacement of edge 0.
    g.heatAt(N::nose, 2, 2, 0.9);
    g.offsetAt(N::nose, 2, 2, 1, 1);
    // 50 / 16 rounds to row 3 and 63 / 16 rounds to column 4.
    g.forwardAt(0, 2, 2, 30, 17);  // nose (33, 33) + (30, 17) = (63, 50) -> cell (3, 4)
    g.heatAt(N::leftEye, 3, 4, 0.8);
    // Centre (64, 48) plus (-2, 4) gives (62, 52); this refinement happens only when refinement
    // steps are positive.
    g.offsetAt(N::leftEye, 3, 4, -2, 4);  // refined to (62, 52)
    PoseBuilderConfiguration c;
    c.poseConfidenceThreshold = 0.05;
    auto poses = g.builder(c).buildPoses();
    ASSERT_EQ(poses.size(), 1u);
    const Pose& p = poses[0];
    EXPECT_EQ(p[N::nose]->position, (kit::Point{33, 33}));
    EXPECT_TRUE(p[N::leftEye]->isValid);
    EXPECT_EQ(p[N::leftEye]->position, (kit::Point{62, 52}));
    // (0.9 + 0.8) / 17 = 0.1, which passes the 0.05 pose threshold.
    EXPECT_NEAR(p.confidence, (0.9 + 0.8) / 17, 1e-6);
    // The right eye was tried at the nose's cell (zero displacement): inside the grid, below the
    // threshold: it keeps its new cell while invalid.
    EXPECT_FALSE(p[N::rightEye]->isValid);
    EXPECT_EQ(p[N::rightEye]->cell, (PoseNetCell{2, 2}));

    // No refinement: the target sits at source + displacement, unsnapped.
    c.adjacentJointOffsetRefinementSteps = 0;
    auto raw = g.builder(c).buildPoses();
    EXPECT_EQ(raw[0][N::leftEye]->position, (kit::Point{63, 50}));
    c.adjacentJointOffsetRefinementSteps = -3;  // acts as 0
    EXPECT_EQ(g.builder(c).buildPoses()[0][N::leftEye]->position, (kit::Point{63, 50}));
}

// The second nose's cell centre is (96, 16), and adding apart - 80 puts it at x = 16 + apart. That
// is exactly `apart` px from the first nose at (16, 16). Under the default configuration, 40 px
// still matches and 40.01 does not.
TEST(MultiPoseBuilder, MatchingDistanceScoresAndCount) {
    // Two noses `apart` px from each other: the weaker is skipped at exactly the matching distance.
    auto two = [](double apart) {
        Grid g(8, 8);
        g.heatAt(N::nose, 1, 1, 0.75);
        g.heatAt(N::nose, 1, 6, 0.5);
        g.offsetAt(N::nose, 1, 6, apart - 80, 0);
        return g;
    };
    PoseBuilderConfiguration c;
    c.localSearchRadius = 1;
    // The weaker nose alone scores 0.5 / 17; at exactly that threshold it is kept, but 1e-9 more
    // rejects it.
    c.poseConfidenceThreshold = 0.5 / 17;  // a lone root of 0.5 scores exactly the threshold
    EXPECT_EQ(two(40).builder(c).buildPoses().size(), 1u);
    EXPECT_EQ(two(40.01).builder(c).buildPoses().size(), 2u);
    c.poseConfidenceThreshold = 0.5 / 17 + 1e-9;
    EXPECT_EQ(two(60).builder(c).buildPoses().size(), 1u);
    // maxPoseCount is tested after appending: 0 still lets the first pose through.
    c.poseConfidenceThreshold = 0.5 / 17;
    c.maxPoseCount = 0;
    // With maxPoseCount 0 the first pose is appended before the count is checked, so one pose
    // comes back.
    EXPECT_EQ(two(60).builder(c).buildPoses().size(), 1u);
    c.maxPoseCount = 2;
    EXPECT_EQ(two(60).builder(c).buildPoses().size(), 2u);
}

TEST(MultiPoseBuilder, ARejectedPoseLeavesItsRegionToTheNextCandidate) {
    Grid g(8, 8);
    // 0.75 / 17 ≈ 0.044 is below 0.05. This pose is dropped, and its nose at (48, 16) does not
    // block the later pose, even within the matching distance of 100.
    g.heatAt(N::nose, 1, 3, 0.75);     // strongest root, but alone: 0.75 / 17 is rejected
    g.heatAt(N::leftEye, 1, 1, 0.75);  // next root: finds the nose below it (zero displacement)
    // The later pose scores (0.75 + 0.25) / 17 ≈ 0.059, so it is kept, and its nose is the one at
    // cell (1, 1), centre (16, 16).
    g.heatAt(N::nose, 1, 1, 0.25);
    PoseBuilderConfiguration c;
    c.localSearchRadius = 0;
    c.matchingJointDistance = 100;
    c.poseConfidenceThreshold = 0.05;
    auto poses = g.builder(c).buildPoses();
    ASSERT_EQ(poses.size(), 1u);
    EXPECT_EQ(validCount(poses[0]), 2);
    EXPECT_DOUBLE_EQ(poses[0].confidence, (0.75 + 0.25) / 17);
    EXPECT_EQ(poses[0][N::nose]->position, (kit::Point{16, 16}));
}

}  // namespace
