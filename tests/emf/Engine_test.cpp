/*
 * Tests the meter's engine against a ManualMagnetometer field source that SetUp plugs into the
 * shared CLMManager's motion manager, so each test sets the field it wants. appear() repeats what
 * the screen does on each appearance: it stops any previous engine, creates a fresh one and starts
 * it. advance() then lets the engine's timer sample. The tests check the four outputs for phone
 * and tablet profiles, the console lines, the stored sampling settings, and that replaced engines
 * are released.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestSupport.h"
#include "emf/CLMManager.h"
#include "emf/MagnetoViewController.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/UserDefaults.h"
#include "kit/sensors/ManualMagnetometer.h"

namespace {

constexpr double kEngineNaN = std::numeric_limits<double>::quiet_NaN();

class EngineTest : public kit::test::KitTest {
protected:
    // The field source is installed before any engine exists, so every engine created in a test
    // reads from it.
    void SetUp() override {
        KitTest::SetUp();
        field = std::make_shared<kit::ManualMagnetometer>();
        CLMManager::sharedManager().motionManager()->setSource(field);
    }
    void TearDown() override {
        // A sampling engine stays alive while its timer holds it, as the last test shows, so only
        // stopping it keeps it from sampling into the next test.
        if (engine) engine->stopMotion();
        engine.reset();
        KitTest::TearDown();
    }
    // What the meter does at each appearance.
    void appear() {
        // Stopping the old engine first leaves at most one engine sampling after each appearance.
        if (engine) engine->stopMotion();
        engine = MagnetoViewController::create();
        EXPECT_FALSE(engine->sayHello().empty());
        engine->functionEntryPointMagnetoVC();
    }
    std::shared_ptr<kit::ManualMagnetometer> field;
    std::shared_ptr<MagnetoViewController> engine;
};

struct EngineCase {
    const char* name;
    kit::Idiom idiom;
    std::optional<kit::Vector3> field;  // µT; nothing: no device motion yet
    double magnitude, x, y, z;
};

void PrintTo(const EngineCase& c, std::ostream* os) {
    *os << c.name;
}

class EngineTableTest : public EngineTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(EngineTableTest, OneSampleGivesTheFourOutputs) {
    const auto& c = GetParam();
    // The profile is set before appear(), so the engine starts on the chosen device.
    kit::Device::set(c.idiom == kit::Idiom::Pad ? kit::DeviceProfile::tablet() : kit::DeviceProfile::phone());
    // A case without a field never sets one, so all four outputs stay 0.
    if (c.field) field->setField(*c.field);
    appear();
    EXPECT_EQ(engine->getMagnitude(), 0);  // nothing before the first tick
    // One 60 Hz tick is enough to take one sample.
    advance(1.0 / 60);
    EXPECT_NEAR(engine->getMagnitude(), c.magnitude, 5e-5);
    EXPECT_NEAR(engine->getMagnitudeX(), c.x, 5e-5);
    EXPECT_NEAR(engine->getMagnitudeY(), c.y, 5e-5);
    EXPECT_NEAR(engine->getMagnitudeZ(), c.z, 5e-5);
}

using kit::Idiom;
// Outputs are the field's values read as degrees and turned into radians: 30 → 0.5236, −20 →
// −0.3491, −35 → −0.6109, magnitude √(sum of squares) = 0.8770. On the phone, 57.3 → 1.00007 ends
// as 0.12001 (0.12 times), 57.29 → 0.99990 stays, and 34000 → 593.41 ends as 71.209. The tablet
// keeps absolute components and halves: 114.6 → 2.00015 → 1.00007 and 300 → 5.236 → 1.309, while
// an undefined x forced to 4.00 ends at 2.0.
INSTANTIATE_TEST_SUITE_P(
    Fields, EngineTableTest,
    ::testing::Values(
        EngineCase{"NoDeviceMotionYet", Idiom::Phone, std::nullopt, 0, 0, 0, 0},
        EngineCase{"PhoneSignsKept", Idiom::Phone, kit::Vector3{30, -20, -35}, 0.8770, 0.5236, -0.3491, -0.6109},
        EngineCase{"PhoneJustAboveOneIsScaled", Idiom::Phone, kit::Vector3{57.3, 0, 0}, 0.12001, 0.12001, 0, 0},
        EngineCase{"PhoneJustBelowOneStays", Idiom::Phone, kit::Vector3{57.29, 0, 0}, 0.99990, 0.99990, 0, 0},
        EngineCase{"TabletAbsoluteComponents", Idiom::Pad, kit::Vector3{30, -20, -35}, 0.8770, 0.5236, 0.3491, 0.6109},
        EngineCase{"TabletOneHalving", Idiom::Pad, kit::Vector3{114.6, 0, 0}, 1.00007, 1.00007, 0, 0},
        EngineCase{"TabletTwoHalvings", Idiom::Pad, kit::Vector3{0, 0, -300}, 1.3090, 0, 0, 1.3090},
        EngineCase{"PhoneAllImplausible", Idiom::Phone, kit::Vector3{40000, -1e300, kEngineNaN}, 1.1758, 0.48, 0.48,
                   -0.96},
        EngineCase{"TabletAllImplausible", Idiom::Pad, kit::Vector3{kEngineNaN, 34377.5, -HUGE_VAL}, 1.2247, 0.5, 0.5,
                   1.0},
        EngineCase{"TabletUndefinedXAlone", Idiom::Pad, kit::Vector3{kEngineNaN, 0, 0}, 2.0, 2.0, 0, 0},
        EngineCase{"PhoneLargeButPlausible", Idiom::Phone, kit::Vector3{34000, 0, 0}, 71.20943, 71.20943, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ConsoleLinesOfFallbackAndHalving) {
    kit::Device::set(kit::DeviceProfile::tablet());
    field->setField({kEngineNaN, 0, 0});
    appear();
    // The console is cleared after the start, so only the tick's own lines are counted.
    kit::Console::shared().clear();
    advance(1.0 / 60);
    auto lines = kit::Console::shared().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Forced xVec value. Was not calibrated. xVec is 4.00");
    EXPECT_EQ(lines[1], "iPad2. Enf of iteration  Iter 1 . Value magnitude : 2.00 xVec: 2.00 yVec: 0.00 zVec: 0.00");

    // The profile changes between ticks on the same engine, and the next sample follows the phone
    // path, so the profile is read on every tick.
    kit::Device::set(kit::DeviceProfile::phone());
    kit::Console::shared().clear();
    advance(1.0 / 60);
    lines = kit::Console::shared().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Forced xVec value. Was not calibrated. xVec is 4.00");
    EXPECT_EQ(lines[1], "Corrected Op1! setPoint magnitude is 2.00");  // the previous sample's magnitude
}

TEST_F(EngineTest, StartStoresTheSettingsOnAFreshDevice) {
    auto& defaults = kit::UserDefaults::standard();
    // The fixture starts from empty defaults, so the first start stores pushTracking false and an
    // interval of 1.0 and logs both.
    appear();
    ASSERT_TRUE(defaults.object("pushTracking").has_value());
    EXPECT_EQ(*defaults.object("pushTracking"), kit::Value(false));
    EXPECT_DOUBLE_EQ(defaults.doubleValue("samplingFrequency"), 1.0);
    EXPECT_TRUE(consoleHas("self.pushTracking 0"));
    EXPECT_TRUE(consoleHas("samplingFreq 1.000000"));
    EXPECT_TRUE(consoleHas("samples per second 1"));
    EXPECT_TRUE(consoleHas("Ejecucion desde MagnetoViewController. Function pullMotionAdditions pullMotionAdditions"));
    EXPECT_FALSE(engine->pushTracking());

    // Stored values in range are taken as they are; one that is not (beyond a float, so small that
    // a second would hold more samples than an int counts, 0, not a number) is said so and the
    // default takes its place, in the console and in the file.
    struct Case {
        double stored;
        const char* perSecond;
        bool outOfRange;
        double kept;
    };
    // Samples per second is the inverse of the stored interval, cut to an integer: 0.25 → 4, and
    // −2.0 → −0.5 → 0. The negative case is not reported as out of range and is kept.
    for (const Case& c : std::vector<Case>{{0.25, "samples per second 4", false, 0.25},
                                           {1e-300, "samples per second 1", true, 1.0},
                                           {0.0, "samples per second 1", true, 1.0},
                                           {1e300, "samples per second 1", true, 1.0},
                                           {1e308, "samples per second 1", true, 1.0},
                                           {-2.0, "samples per second 0", false, -2.0}}) {
        SCOPED_TRACE(c.stored);
        // Each pass stores a value, then starts a new engine so the value is read again.
        defaults.setDouble("samplingFrequency", c.stored);
        kit::Console::shared().clear();
        appear();
        EXPECT_TRUE(consoleHas(c.perSecond));
        EXPECT_EQ(consoleHas(fmt::format("The setting samplingFrequency ({}) is out of range; 1.0 is used", c.stored)),
                  c.outOfRange);
        ASSERT_TRUE(defaults.has("samplingFrequency"));  // never lost from the file
        EXPECT_DOUBLE_EQ(defaults.doubleValue("samplingFrequency"), c.kept);
    }
    // A stored true (written by nothing in the program) still samples.
    defaults.setBool("pushTracking", true);
    field->setField({30, -20, -35});
    appear();
    EXPECT_TRUE(engine->pushTracking());
    advance(1.0 / 60);
    EXPECT_NEAR(engine->getMagnitude(), 0.8770, 5e-5);
}

TEST_F(EngineTest, EachAppearanceLeavesExactlyOneEngineSampling) {
    field->setField({30, -20, -35});
    // This engine is created but not started.
    engine = MagnetoViewController::create();  // the idle engine of the screen's creation
    std::vector<std::weak_ptr<MagnetoViewController>> replaced;
    for (int i = 0; i < 3; ++i) {
        // Engines about to be replaced are only held weakly, so their expiry proves that no timer
        // still owns them.
        if (engine) replaced.push_back(engine);
        appear();
        advance(0.1);
    }
    engine->functionEntryPointMagnetoVC();  // a second start of the same engine keeps one timer
    advance(0.1);
    for (const auto& old : replaced) EXPECT_TRUE(old.expired()) << "a replaced engine is still held by a timer";
    EXPECT_TRUE(engine->isSampling());
    auto location = CLMManager::sharedManager().locationManager();
    // The newest engine is the location manager's delegate and asks for heading calibration to be
    // shown.
    EXPECT_EQ(location->delegate().get(), static_cast<kit::LocationManagerDelegate*>(engine.get()));
    EXPECT_TRUE(location->delegate()->shouldDisplayHeadingCalibration(*location));
    EXPECT_TRUE(consoleHas("Function DisplayHeadingCalibration called!!"));

    // The engine samples on its own while the caller lets go of it, until it is stopped.
    std::weak_ptr<MagnetoViewController> running = engine;
    // keep lets the test stop the engine after the caller's pointer is reset, and running shows
    // whether the timer alone keeps it alive.
    auto keep = engine;
    engine.reset();
    field->setField({57.29, 0, 0});
    advance(1.0 / 60);
    ASSERT_FALSE(running.expired());
    EXPECT_NEAR(running.lock()->getMagnitude(), 0.99990, 5e-5);
    keep->stopMotion();
    // Stopping ends device motion and the field source, so the later field change is never
    // sampled.
    EXPECT_FALSE(CLMManager::sharedManager().motionManager()->isDeviceMotionActive());
    EXPECT_FALSE(field->isRunning());
    field->setField({30, -20, -35});
    advance(1);
    EXPECT_NEAR(keep->getMagnitude(), 0.99990, 5e-5);  // outputs keep their last values
    keep.reset();
    // Once it is stopped and keep lets go, nothing holds the engine.
    EXPECT_TRUE(running.expired());
}

TEST_F(EngineTest, SharedOwnerIsOneInstance) {
    // The shared manager and its motion and location managers come back as the same instances on
    // every call.
    EXPECT_EQ(&CLMManager::sharedManager(), &CLMManager::sharedManager());
    EXPECT_EQ(CLMManager::sharedManager().motionManager(), CLMManager::sharedManager().motionManager());
    EXPECT_EQ(CLMManager::sharedManager().locationManager(), CLMManager::sharedManager().locationManager());
    EXPECT_DOUBLE_EQ(MotionTesterViewController::degreesToRadians(180), 3.141592653589793);
}

}  // namespace
