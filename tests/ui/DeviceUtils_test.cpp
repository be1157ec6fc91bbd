/*
 * Checks how DeviceUtils turns the current device profile's machine identifier into a Model,
 * reading the SIMULATOR_MODEL_IDENTIFIER variable as well on simulator machines, and checks that
 * the identifier table and the raw names are complete and unique.
 */
#include "ui/DeviceUtils.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "TestSupport.h"
#include "kit/core/Device.h"
#include "ui/Model.h"

namespace {

class DeviceUtilsTest : public kit::test::KitTest {
protected:
    // The variable belongs to the whole process and outlives the fixture, so it is removed before
    // the base TearDown.
    void TearDown() override {
        unsetenv("SIMULATOR_MODEL_IDENTIFIER");
        KitTest::TearDown();
    }
};

TEST_F(DeviceUtilsTest, MachineIdentifiersMapToModels) {
    struct Case {
        std::string machine;
        std::optional<std::string> simulator;
        Model expected;
        std::string raw;
    };
    // x86_64 and i386 count as simulators: they take their model from the variable, or
    // Model::simulator when the variable is unset or unknown (as with Pixel7,1). Other machines go
    // through the table case-sensitively, and unknown ones give UNRECOGNIZED. The trailing space
    // in "iPad Air " belongs to the raw value.
    const Case cases[] = {
        {"iPhone12,8", std::nullopt, Model::iPhoneSE2, "iPhone SE 2nd gen"},
        {"iPhone15,2", std::nullopt, Model::UNRECOGNIZED, "UNRECOGNIZED APPLE DEVICE"},
        {"arm64", std::nullopt, Model::UNRECOGNIZED, "UNRECOGNIZED APPLE DEVICE"},
        {"iphone12,8", std::nullopt, Model::UNRECOGNIZED, "UNRECOGNIZED APPLE DEVICE"},  // letter case counts
        {"x86_64", "iPhone14,5", Model::iPhone13, "iPhone 13"},
        {"x86_64", std::nullopt, Model::simulator, "simulator/sandbox"},
        {"x86_64", "Pixel7,1", Model::simulator, "simulator/sandbox"},
        {"i386", "iPad4,1", Model::iPadAir, "iPad Air "},
        {"iPhone13,2", "iPhone14,5", Model::iPhone12, "iPhone 12"},  // only a simulator reads the variable
        {"iPod7,1", std::nullopt, Model::iPod6, "iPod 6"},
        {"iPhone7,1", std::nullopt, Model::iPhone6Plus, "iPhone 6 Plus"},
        {"iPad8,10", std::nullopt, Model::iPadPro2_11, "iPad Pro 11\" 2nd gen"},
    };
    for (auto& c : cases) {
        // The profile's machine is overwritten for each case; SetUp installs a fresh phone profile
        // for the next test.
        kit::Device::current().machine = c.machine;
        if (c.simulator)
            setenv("SIMULATOR_MODEL_IDENTIFIER", c.simulator->c_str(), 1);
        else
            unsetenv("SIMULATOR_MODEL_IDENTIFIER");
        Model m = DeviceUtils::currentModel();
        EXPECT_EQ(m, c.expected) << c.machine;
        EXPECT_EQ(rawValue(m), c.raw) << c.machine;
    }
}

TEST_F(DeviceUtilsTest, EmptyProfileMachineFallsBackToTheKernel) {
    kit::Device::current().machine = "";
    unsetenv("SIMULATOR_MODEL_IDENTIFIER");
    auto machine = DeviceUtils::machineIdentifier();
    ASSERT_TRUE(machine);
    EXPECT_FALSE(machine->empty());
    // modelFor, given the kernel's identifier and no simulator value, must match what currentModel
    // picks when the profile's machine is empty.
    EXPECT_EQ(DeviceUtils::currentModel(), DeviceUtils::modelFor(machine, std::nullopt));
}

TEST_F(DeviceUtilsTest, TableAndRawValuesAreComplete) {
    auto table = DeviceUtils::identifierTable();
    EXPECT_EQ(table.size(), 159u);
    std::set<std::string> ids;
    std::set<Model> covered;
    for (auto& [id, model] : table) {
        EXPECT_TRUE(ids.insert(id).second) << id << " twice";
        covered.insert(model);
    }
    // Every Model except UNRECOGNIZED is reached by at least one identifier, so several of the 159
    // identifiers can share a model.
    EXPECT_EQ(covered.size(), static_cast<size_t>(kModelCount - 1)) << "every case but the fallback";
    EXPECT_FALSE(covered.count(Model::UNRECOGNIZED));

    std::set<std::string> raws;
    for (Model m : allModels()) {
        EXPECT_TRUE(raws.insert(rawValue(m)).second) << rawValue(m);
        // Raw names round-trip: modelFromRawValue inverts rawValue for each model.
        EXPECT_EQ(modelFromRawValue(rawValue(m)), m);
    }
    EXPECT_EQ(allModels().size(), 82u);
    EXPECT_EQ(allModels().front(), Model::simulator);
    EXPECT_EQ(allModels().back(), Model::UNRECOGNIZED);
}

TEST_F(DeviceUtilsTest, RawValueConstructionNeedsAnExactMatch) {
    // Matching is exact: the trailing space, the inch mark and letter case all count.
    EXPECT_EQ(modelFromRawValue("iPad Air "), Model::iPadAir);
    EXPECT_EQ(modelFromRawValue("iPad Air"), std::nullopt);
    EXPECT_EQ(modelFromRawValue("iPad Pro 12.9\""), Model::iPadPro12_9);
    EXPECT_EQ(modelFromRawValue("iPad Pro 12.9"), std::nullopt);
    EXPECT_EQ(modelFromRawValue("iphone 13"), std::nullopt);
}

}  // namespace
