/*
 * Tests the magnetometer sources and the code that picks one from an option string.
 * IioMagnetometer reads a sysfs IIO tree planted in a temporary folder, ReplayMagnetometer plays a
 * CSV recording on the run loop clock, and SimulatedMagnetometer makes a seeded, wandering field.
 * makeMagnetometerSource, checkMagnetometerOption and parseMagnetometerOption turn options into
 * sources or errors, and a chosen source is announced in one Console line beginning "Magnetometer:
 * ", which sourceLines collects. The MotionManager and LocationManager tests check that data flows
 * only while updates run and that answers arrive through runDue.
 */
#include "kit/sensors/MagnetometerSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "TestSupport.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"
#include "kit/sensors/IioMagnetometer.h"
#include "kit/sensors/LocationManager.h"
#include "kit/sensors/ManualMagnetometer.h"
#include "kit/sensors/MotionManager.h"
#include "kit/sensors/ReplayMagnetometer.h"
#include "kit/sensors/SimulatedMagnetometer.h"

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders, then overwrites the file; the temporary stream is flushed
// and closed at the end of the statement.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Euclidean length, used for field magnitudes in µT.
double norm(const kit::Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

class SensorsTest : public kit::test::KitTest {
protected:
    // Each test gets its own folder as the sysfs root, so devices() never sees another test's
    // files.
    kit::test::TempDir tmp;
    fs::path devices() const { return tmp.path() / "bus/iio/devices"; }
    kit::MagnetometerSettings settings() const {
        kit::MagnetometerSettings s;
        s.sysfsRoot = tmp.path();
        // The seed appears in the simulation's console line ("seed 7").
        s.simulationSeed = 7;
        return s;
    }
    std::vector<std::string> sourceLines() const {
        std::vector<std::string> out;
        for (const auto& l : kit::Console::shared().lines())
            if (l.rfind("Magnetometer: ", 0) == 0) out.push_back(l);
        return out;
    }
};

// --- IIO ---------------------------------------------------------------------------------

struct IioCase {
    // Used as the gtest name of each instantiation, by PrintTo and by the naming lambda.
    const char* name;
    std::map<std::string, std::string> files;  // relative to the device folder
    kit::Vector3 expected;                     // µT
};
void PrintTo(const IioCase& c, std::ostream* os) {
    *os << c.name;
}

class IioTest : public SensorsTest, public ::testing::WithParamInterface<IioCase> {};

TEST_P(IioTest, ConvertsRawReadingsToMicrotesla) {
    const auto& c = GetParam();
    // device0 holds only an accelerometer file, so find must pass it over and pick device1.
    writeFile(devices() / "iio:device0/in_accel_x_raw", "1\n");  // not a magnetometer
    for (const auto& [name, text] : c.files) writeFile(devices() / "iio:device1" / name, text);
    // find gives an error for an unreadable attribute and an empty optional when no device
    // qualifies; here it must hold a device.
    auto found = kit::IioMagnetometer::find(tmp.path());
    ASSERT_TRUE(found.ok()) << found.error().description;
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->dir.filename(), "iio:device1");
    kit::IioMagnetometer iio(**found);
    auto v = iio.readNow();
    ASSERT_TRUE(v.ok()) << v.error().description;
    EXPECT_NEAR(v->x, c.expected.x, 1e-9);
    EXPECT_NEAR(v->y, c.expected.y, 1e-9);
    EXPECT_NEAR(v->z, c.expected.z, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Files, IioTest,
                         ::testing::Values(
                             // 0.001 G per count: 300 counts = 0.3 G = 30 µT.
                             IioCase{"SharedScale",
                                     {{"in_magn_x_raw", "300\n"},
                                      {"in_magn_y_raw", "-200\n"},
                                      {"in_magn_z_raw", "-350\n"},
                                      {"in_magn_scale", "0.001000\n"}},
                                     {30, -20, -35}},
                             IioCase{"PerAxisScaleWinsOverShared",
                                     {{"in_magn_x_raw", "100"},
                                      {"in_magn_y_raw", "100"},
                                      {"in_magn_z_raw", "100"},
                                      {"in_magn_scale", "0.001"},
                                      {"in_magn_x_scale", "0.002"},
                                      {"in_magn_z_scale", "0.0005"}},
                                     {20, 10, 5}},
                             IioCase{"SharedOffsetAndPerAxisCalibbias",
                                     {{"in_magn_x_raw", "100"},
                                      {"in_magn_y_raw", "100"},
                                      {"in_magn_z_raw", "100"},
                                      {"in_magn_scale", "0.001"},
                                      {"in_magn_offset", "-50"},
                                      {"in_magn_y_calibbias", "10"}},
                                     {5, 6, 5}},
                             IioCase{"PerAxisOffset",
                                     {{"in_magn_x_raw", "0"},
                                      {"in_magn_y_raw", "0"},
                                      {"in_magn_z_raw", "0"},
                                      {"in_magn_scale", "0.01"},
                                      {"in_magn_z_offset", "-45"}},
                                     {0, 0, -45}},
                             IioCase{"NoScaleMeansGauss",
                                     {{"in_magn_x_raw", "1"}, {"in_magn_y_raw", "0"}, {"in_magn_z_raw", "-1"}},
                                     {100, 0, -100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorsTest, IioBadFilesAreClearErrors) {
    writeFile(devices() / "iio:device0/in_magn_x_raw", "1");
    writeFile(devices() / "iio:device0/in_magn_y_raw", "1");
    writeFile(devices() / "iio:device0/in_magn_z_raw", "1");
    // A scale that is not a number makes find fail and quotes the bad text.
    writeFile(devices() / "iio:device0/in_magn_scale", "abc\n");
    auto found = kit::IioMagnetometer::find(tmp.path());
    ASSERT_FALSE(found.ok());
    EXPECT_NE(found.error().description.find("in_magn_scale does not hold a number: 'abc'"), std::string::npos);

    // Automatic selection then runs the simulation and says why, in one line.
    auto src = kit::makeMagnetometerSource("", settings());
    ASSERT_TRUE(src.ok());
    EXPECT_NE(dynamic_cast<kit::SimulatedMagnetometer*>(src->get()), nullptr);
    ASSERT_EQ(sourceLines().size(), 1u);
    EXPECT_NE(sourceLines()[0].find("simulated"), std::string::npos);

    // A raw file that stops being a number: the read fails, the cache keeps nothing bad.
    writeFile(devices() / "iio:device0/in_magn_scale", "0.001");
    auto ok = kit::IioMagnetometer::find(tmp.path());
    ASSERT_TRUE(ok.ok() && ok->has_value());
    kit::IioMagnetometer iio(**ok);
    writeFile(devices() / "iio:device0/in_magn_y_raw", "");
    EXPECT_FALSE(iio.readNow().ok());
}

TEST_F(SensorsTest, IioWorkerFillsTheCacheOffTheMainThread) {
    // The name file supplies the "(ak8975)" shown in the console line.
    writeFile(devices() / "iio:device3/name", "ak8975\n");
    writeFile(devices() / "iio:device3/in_magn_x_raw", "10");
    writeFile(devices() / "iio:device3/in_magn_y_raw", "20");
    writeFile(devices() / "iio:device3/in_magn_z_raw", "30");
    writeFile(devices() / "iio:device3/in_magn_scale", "0.003");
    auto src = kit::makeMagnetometerSource("iio", settings());
    ASSERT_TRUE(src.ok());
    auto* iio = dynamic_cast<kit::IioMagnetometer*>(src->get());
    ASSERT_NE(iio, nullptr);
    ASSERT_EQ(sourceLines().size(), 1u);
    EXPECT_NE(sourceLines()[0].find("Linux IIO device iio:device3 (ak8975)"), std::string::npos);
    // Nothing is sampled before the source starts.
    EXPECT_FALSE(iio->latest().has_value());

    kit::MotionManager motion(*src);
    motion.startDeviceMotionUpdates(kit::AttitudeReferenceFrame::XMagneticNorthZVertical);
    // The worker thread reads the device; this waits, with a limit of 5.0, for its first sample.
    ASSERT_TRUE(iio->waitForSample(5.0));
    auto dm = motion.deviceMotion();
    ASSERT_TRUE(dm.has_value());
    // 10 counts × 0.003 G = 0.03 G = 3 µT, and likewise 20 → 6 and 30 → 9.
    EXPECT_NEAR(dm->magneticField.field.x, 3, 1e-9);
    EXPECT_NEAR(dm->magneticField.field.y, 6, 1e-9);
    EXPECT_NEAR(dm->magneticField.field.z, 9, 1e-9);
    // Raw IIO readings are reported as Uncalibrated.
    EXPECT_EQ(dm->magneticField.accuracy, kit::MagneticFieldCalibrationAccuracy::Uncalibrated);

    // A new value reaches the cache after a restart.
    motion.stopDeviceMotionUpdates();
    // Device motion was the only update kind running, so stopping it stops the worker.
    EXPECT_FALSE(iio->isRunning());
    writeFile(devices() / "iio:device3/in_magn_x_raw", "-10");
    motion.startMagnetometerUpdates();
    ASSERT_TRUE(iio->waitForSample(5.0));
    // The changed file is read after the restart: −10 × 0.003 G = −3 µT.
    EXPECT_NEAR(motion.magnetometerData()->magneticField.x, -3, 1e-9);
}

// No devices folder exists here, so "" and "auto" fall back to the simulation and log why with the
// path, while an explicit "iio" fails with the same reason and logs nothing.
TEST_F(SensorsTest, MissingDeviceFallsBackToTheSimulationOnlyWhenChosenAutomatically) {
    for (const char* option : {"", "auto"}) {
        // Cleared for each option so each pass sees only its own line.
        kit::Console::shared().clear();
        auto src = kit::makeMagnetometerSource(option, settings());
        ASSERT_TRUE(src.ok());
        EXPECT_NE(dynamic_cast<kit::SimulatedMagnetometer*>(src->get()), nullptr) << option;
        auto lines = sourceLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Magnetometer: simulated Earth field (seed 7), as there is no IIO magnetometer under " +
                                (tmp.path() / "bus/iio/devices").string());
    }
    kit::Console::shared().clear();
    auto asked = kit::makeMagnetometerSource("iio", settings());
    ASSERT_FALSE(asked.ok());
    EXPECT_EQ(asked.error().description,
              "there is no IIO magnetometer under " + (tmp.path() / "bus/iio/devices").string());
    EXPECT_TRUE(sourceLines().empty());
}

// An explicit choice is checked at start, without a console line; a failing one stops the
// program (the host reports the error), only the automatic choice may stand the simulation in.
TEST_F(SensorsTest, ExplicitChoicesAreCheckedAtStart) {
    writeFile(tmp.path() / "rec/good.csv", "\xEF\xBB\xBFseconds,x,y,z\n0,1,2,3\n");
    writeFile(tmp.path() / "rec/bad.csv", "0,1,2\n");
    // Opening a named pipe for reading would block until a writer appeared, so the check must
    // refuse it by file type.
    ASSERT_EQ(::mkfifo((tmp.path() / "rec/pipe.csv").c_str(), 0600), 0);
    struct Case {
        std::string option;
        const char* error;  // nullptr: usable
    };
    const std::string rec = (tmp.path() / "rec").string();
    for (const auto& c : std::vector<Case>{{"", nullptr},
                                           {"auto", nullptr},
                                           {"sim", nullptr},
                                           {"replay:" + rec + "/good.csv", nullptr},
                                           {"iio", "there is no IIO magnetometer under"},
                                           {"replay:" + rec + "/missing.csv", "there is no such file"},
                                           {"replay:" + rec, "is a folder"},
                                           {"replay:" + rec + "/pipe.csv", "is not a regular file"},
                                           {"replay:" + rec + "/bad.csv", "line 1: expected"},
                                           {"compass", "unknown magnetometer"}}) {
        auto st = kit::checkMagnetometerOption(c.option, settings());
        EXPECT_EQ(st.ok(), c.error == nullptr) << c.option;
        // Only a substring is checked, so the message may carry the path around it.
        if (!st.ok() && c.error) {
            EXPECT_NE(st.error().description.find(c.error), std::string::npos) << st.error().description;
        }
    }
    // Checking options writes no console line, even for the usable ones.
    EXPECT_TRUE(sourceLines().empty());
    // The byte-order mark is not part of the header.
    auto replay = kit::ReplayMagnetometer::open(rec + "/good.csv");
    ASSERT_TRUE(replay.ok()) << replay.error().description;
}

// Hostile IIO trees: a FIFO as an attribute never blocks, an endless number is refused rather
// than cut, and a device name with terminal escapes is shown escaped.
TEST_F(SensorsTest, IioAttributesAreReadSafely) {
    auto dev = devices() / "iio:device0";
    // The raw files stay valid; only the scale attribute changes between cases.
    for (const char* axis : {"x", "y", "z"}) writeFile(dev / (std::string("in_magn_") + axis + "_raw"), "1");
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* error;
    };
    // The accepted case is 63 bytes ("0.", 60 digits and a newline) and is read in full, while the
    // 10002-byte one is refused.
    for (const auto& c : std::vector<Case>{
             {"fifo scale", [&] { ASSERT_EQ(::mkfifo((dev / "in_magn_scale").c_str(), 0600), 0); },
              "in_magn_scale is not a regular file"},
             {"10000 digits", [&] { writeFile(dev / "in_magn_scale", "0." + std::string(10000, '1')); },
              "in_magn_scale holds more than a number"},
             {"63 digits", [&] { writeFile(dev / "in_magn_scale", "0." + std::string(60, '1') + "\n"); }, nullptr},
         }) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's scale, file or pipe, before planting the next.
        fs::remove(dev / "in_magn_scale");
        c.plant();
        auto found = kit::IioMagnetometer::find(tmp.path());
        EXPECT_EQ(found.ok(), c.error == nullptr);
        if (!found.ok() && c.error) {
            EXPECT_NE(found.error().description.find(c.error), std::string::npos) << found.error().description;
        }
    }
    writeFile(dev / "name", "evil\x1b]0;pwned\x07\n");
    auto found = kit::IioMagnetometer::find(tmp.path());
    ASSERT_TRUE(found.ok() && found->has_value());
    kit::IioMagnetometer iio(**found);
    // Each control byte in the name appears as a \x escape with two hex digits, and no raw 0x1b
    // byte is left in the description.
    EXPECT_NE(iio.description().find("(evil\\x1b]0;pwned\\x07)"), std::string::npos) << iio.description();
    EXPECT_EQ(iio.description().find('\x1b'), std::string::npos);
}

TEST_F(SensorsTest, OptionParsing) {
    EXPECT_EQ(kit::parseMagnetometerOption("sim")->kind, kit::MagnetometerKind::Simulated);
    // Everything after "replay:" is the file name, commas included.
    auto r = kit::parseMagnetometerOption("replay:/tmp/a,b.csv");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, kit::MagnetometerKind::Replay);
    EXPECT_EQ(r->replayFile, "/tmp/a,b.csv");
    // "replay:" with no file is refused.
    EXPECT_FALSE(kit::parseMagnetometerOption("replay:").ok());
    auto bad = kit::parseMagnetometerOption("compass");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().description, "unknown magnetometer \"compass\" (use iio, sim or replay:FILE)");

    // An unusable configured option is reported, and the simulation runs.
    kit::setMagnetometerOption("replay:" + (tmp.path() / "missing.csv").string());
    // The configured path never fails: an unusable option is logged and the simulation is used,
    // giving two lines, the failure first.
    auto src = kit::makeConfiguredMagnetometerSource();
    // The option is process-wide, so it is reset before other tests run.
    kit::setMagnetometerOption("");
    EXPECT_NE(dynamic_cast<kit::SimulatedMagnetometer*>(src.get()), nullptr);
    auto lines = sourceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("cannot open the magnetometer recording"), std::string::npos);
}

// --- Replay ------------------------------------------------------------------------------

TEST_F(SensorsTest, ReplayFollowsTheRunLoopClockAndLoops) {
    auto file = tmp.path() / "walk.csv";
    // The header, a comment line, spaces after commas and a blank line are all accepted, leaving
    // three samples at 10.0, 10.5 and 11.0.
    writeFile(file, "seconds,x,y,z\n# a short walk\n10.0, 1, 2, 3\n10.5,4,5,6\n\n11.0,7,8,9\n");
    auto src = kit::makeMagnetometerSource("replay:" + file.string(), settings());
    ASSERT_TRUE(src.ok()) << src.error().description;
    ASSERT_EQ(sourceLines().size(), 1u);
    EXPECT_EQ(sourceLines()[0], "Magnetometer: replay of " + file.string() + " (3 samples, looping)");
    auto& replay = **src;
    EXPECT_FALSE(replay.latest().has_value());
    // Playback time counts from start(), so the clock moving beforehand changes nothing.
    advance(3);  // time before the start does not count
    replay.start();
    struct Step {
        double advanceBy;
        kit::Vector3 expected;
    };
    // Period: span 1 s + mean spacing 0.5 s = 1.5 s.
    for (const Step& s : std::vector<Step>{{0, {1, 2, 3}},
                                           {0.49, {1, 2, 3}},
                                           {0.01, {4, 5, 6}},
                                           {0.5, {7, 8, 9}},
                                           {0.49, {7, 8, 9}},
                                           {0.01, {1, 2, 3}},
                                           {0.5 + 1.5 * 100, {4, 5, 6}}}) {
        // Elapsed times 0, 0.49, 0.5, 1.0, 1.49 and 1.5 give the first, first, second, third,
        // third and, after wrapping, first sample; the last step reaches 152.0, which is 101
        // periods (151.5) plus 0.5, so the second sample.
        advance(s.advanceBy);
        auto v = replay.latest();
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->field, s.expected) << "at " << kit::RunLoop::main().now();
    }
    // A restart begins the recording again.
    replay.stop();
    // Time passing while stopped does not count, and a restart shows the first sample.
    advance(0.2);
    replay.start();
    EXPECT_EQ(replay.latest()->field, (kit::Vector3{1, 2, 3}));
}

TEST_F(SensorsTest, ReplayRejectsMalformedLines) {
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"0,1,2,3\n1,1,2\n", "f.csv line 2: expected \"seconds,x,y,z\" with four numbers, found \"1,1,2\""},
             {"0,1,2,3\n1,1,2,3,4\n",
              "f.csv line 2: expected \"seconds,x,y,z\" with four numbers, found \"1,1,2,3,4\""},
             {"0,1,2,abc\n", "f.csv line 1: expected \"seconds,x,y,z\" with four numbers, found \"0,1,2,abc\""},
             {"0,1,2,nan\n", "f.csv line 1: expected \"seconds,x,y,z\" with four numbers, found \"0,1,2,nan\""},
             {"# only a comment\n", "f.csv: the recording holds no samples"},
             {"2,1,2,3\n1,1,2,3\n", "f.csv line 2: the time goes backwards (1 after an earlier, larger time)"},
         }) {
        auto r = kit::ReplayMagnetometer::parse(c.text, "f.csv");
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().description, c.message);
    }
    // An explicit replay of a missing file fails without a console line.
    auto missing = kit::makeMagnetometerSource("replay:" + (tmp.path() / "none.csv").string(), settings());
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(sourceLines().empty());
}

// --- Simulation --------------------------------------------------------------------------

TEST_F(SensorsTest, SimulationWandersWithinEarthFieldBounds) {
    // Same seed and the same clock steps give identical fields from both sources.
    kit::SimulatedMagnetometer a(1234), b(1234);
    a.start();
    b.start();
    double lo = 1e9, hi = 0, firstMagnitude = 0, lastMagnitude = 0;
    // Two simulated hours at 60 Hz, with a pause now and then.
    for (int i = 0; i < 2 * 3600 * 60; ++i) {
        // 2 × 3600 × 60 = 432000 steps of 1/60 s, with every 50000th step a jump of 600 s.
        advance(i % 50000 == 49999 ? 600.0 : 1.0 / 60);
        auto sa = a.latest();
        auto sb = b.latest();
        ASSERT_TRUE(sa && sb);
        ASSERT_EQ(sa->field, sb->field);  // same seed, same reads, same field
        double m = norm(sa->field);
        lo = std::min(lo, m);
        hi = std::max(hi, m);
        if (i == 0) firstMagnitude = m;
        lastMagnitude = m;
    }
    // The magnitude must stay between 25 and 65 µT while varying by more than 10.
    EXPECT_GE(lo, 25.0);
    EXPECT_LE(hi, 65.0);
    EXPECT_GT(hi - lo, 10.0) << "the field should wander";
    EXPECT_NE(firstMagnitude, lastMagnitude);

    // A read at the same clock time gives the same sample; noise makes consecutive samples differ.
    auto x1 = a.latest(), x2 = a.latest();
    EXPECT_EQ(x1->field, x2->field);
    advance(1.0 / 60);
    EXPECT_NE(a.latest()->field, x1->field);

    // A different seed gives a different field after 1 s.
    kit::SimulatedMagnetometer c(99);
    c.start();
    advance(1);
    EXPECT_NE(c.latest()->field, a.latest()->field);
}

// --- Motion and location managers --------------------------------------------------------

TEST_F(SensorsTest, MotionManagerDeliversOnlyWhileUpdatesRun) {
    // ManualMagnetometer reports whatever field setField gave it.
    auto manual = std::make_shared<kit::ManualMagnetometer>();
    kit::MotionManager motion(manual);
    manual->setField({1, 2, 3});
    // A field is set, but nothing is delivered before updates start.
    EXPECT_FALSE(motion.deviceMotion().has_value());
    motion.startMagnetometerUpdates();
    EXPECT_TRUE(manual->isRunning());
    // Magnetometer updates alone fill magnetometerData but not deviceMotion.
    EXPECT_FALSE(motion.deviceMotion().has_value());
    ASSERT_TRUE(motion.magnetometerData().has_value());
    motion.startDeviceMotionUpdates(kit::AttitudeReferenceFrame::XMagneticNorthZVertical);
    EXPECT_EQ(motion.attitudeReferenceFrame(), kit::AttitudeReferenceFrame::XMagneticNorthZVertical);
    EXPECT_EQ(motion.deviceMotion()->magneticField.field, (kit::Vector3{1, 2, 3}));
    motion.stopMagnetometerUpdates();
    // The source keeps running while device motion updates remain; it stops only once both kinds
    // are stopped, and deviceMotion empties.
    EXPECT_TRUE(manual->isRunning());
    motion.stopDeviceMotionUpdates();
    EXPECT_FALSE(manual->isRunning());
    EXPECT_FALSE(motion.deviceMotion().has_value());
}

// Collects each delegate callback in arrival order.
class RecordingDelegate : public kit::LocationManagerDelegate {
public:
    std::vector<kit::AuthorizationStatus> statuses;
    std::vector<kit::Location> locations;
    std::vector<std::string> errors;
    void didChangeAuthorization(kit::LocationManager&, kit::AuthorizationStatus s) override { statuses.push_back(s); }
    void didUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& l) override {
        locations.insert(locations.end(), l.begin(), l.end());
    }
    void didFailWithError(kit::LocationManager&, const kit::Error& e) override { errors.push_back(e.description); }
};

TEST_F(SensorsTest, LocationManagerAnswersThroughTheMainQueue) {
    kit::Config::shared().set("locationLatitude", "51.5");
    kit::Config::shared().set("locationLongitude", "-0.12");
    auto lm = kit::LocationManager::make();
    auto d = std::make_shared<RecordingDelegate>();
    lm->setDelegate(d);
    // No heading is available, so startUpdatingHeading leaves heading updates off.
    EXPECT_FALSE(kit::LocationManager::headingAvailable());
    lm->startUpdatingHeading();
    EXPECT_FALSE(lm->isUpdatingHeading());

    lm->startUpdatingLocation();
    lm->requestWhenInUseAuthorization();
    EXPECT_TRUE(d->errors.empty() && d->statuses.empty());  // nothing synchronously
    runDue();
    // startUpdatingLocation came before the answer was delivered, so it produced exactly one
    // error.
    ASSERT_EQ(d->errors.size(), 1u);  // asked before the permission arrived
    // The new delegate first hears the status as it stands, then the answer.
    ASSERT_EQ(d->statuses.size(), 2u);
    EXPECT_EQ(d->statuses[0], kit::AuthorizationStatus::NotDetermined);
    EXPECT_EQ(d->statuses[1], kit::AuthorizationStatus::AuthorizedWhenInUse);
    // Once authorized, starting again delivers one location built from the configured coordinates.
    lm->startUpdatingLocation();
    runDue();
    ASSERT_EQ(d->locations.size(), 1u);
    EXPECT_DOUBLE_EQ(d->locations[0].latitude, 51.5);
    EXPECT_DOUBLE_EQ(d->locations[0].longitude, -0.12);
}

}  // namespace
