/*
 * Drives the meter screen loaded from the real storyboard, with a manual magnetometer installed as
 * the field source of the shared manager's motion manager before each test. The fixture loads or
 * shows the MainViewController, feeds gauge values through level(), and reads saved records back
 * through loadReadings. The tests cover level bounds, statistics, clamping of stored numbers, save
 * failures, locale-proof diagonal text, engine restarts, themes read from user defaults, sound,
 * camera and tracking permissions, and pixel checks of the rendered window. TearDown stops the
 * engine's motion first, then releases the window, the meter and the app delegate in that order.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>

#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/Records.h"
#include "emf/CLMManager.h"
#include "emf/MainViewController.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/UserDefaults.h"
#include "kit/sensors/ManualMagnetometer.h"
#include "kit/services/CameraAccess.h"
#include "kit/services/ServiceLog.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Application.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "ui/Helpers.h"
#include "ui/MyAlertViewController.h"
#include "ui/SettingsKeys.h"

namespace {

// The meter screen from the real interface file, shown in a window, on a field set in code.
class MeterTest : public kit::test::KitTest {
protected:
    // The field source is set before the app delegate is created, so every screen loaded later in
    // the test reads the field set in code.
    void SetUp() override {
        KitTest::SetUp();
        field = std::make_shared<kit::ManualMagnetometer>();
        CLMManager::sharedManager().motionManager()->setSource(field);
        app = std::make_shared<AppDelegate>();
    }
    // Sampling is stopped while the meter still holds its engine; the window, which holds the
    // meter as its root controller, is released before the meter itself.
    void TearDown() override {
        if (meter && meter->magnetoObject) meter->magnetoObject->stopMotion();
        window.reset();
        meter.reset();
        app.reset();
        KitTest::TearDown();
    }
    // The storyboard is chosen by the device profile current at the call, so a Device::set earlier
    // in a test decides phone or tablet layout. EXPECT does not stop the test, so a failed load
    // returns a null meter that later lines dereference.
    std::shared_ptr<MainViewController> load() {
        auto sb = kit::Storyboard::load(kit::Device::current().isPad() ? "Main_iPad" : "Main");
        EXPECT_TRUE(sb.ok()) << sb.error().description;
        meter = std::dynamic_pointer_cast<MainViewController>((*sb)->instantiateViewController("MainViewController"));
        EXPECT_TRUE(meter);
        return meter;
    }
    // Loads the screen and shows it in a key window.
    void show() {
        // A meter already loaded (and perhaps prepared) is kept; runDue then lets the scheduled
        // appearance work run before the test goes on.
        if (!meter) load();
        window = kit::Window::make();
        window->setRootViewController(meter);
        window->makeKeyAndVisible();
        runDue();
    }
    // The level timer callback is called directly rather than waited for, so the placeholder text,
    // the warning light and the statistics update at once for the value just set.
    void level(double v) {
        meter->dbTrackerView->setValue(v);
        meter->levelTimerCallback();
    }
    template <typename T = kit::ViewController>
    T* presented() {
        return dynamic_cast<T*>(meter->presentedViewController());
    }
    // Reloads the global soundDataList from the meter's own context and returns a copy of it.
    std::vector<SoundData> stored() {
        loadReadings(*meter->managedObjextContext);
        return soundDataList;
    }
    std::shared_ptr<kit::ManualMagnetometer> field;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<MainViewController> meter;
    std::shared_ptr<kit::Window> window;
};

// view() loads the views without a window. The cases sit on each side of both bounds: 700 is
// normal, 701 a warning, 850 still a warning, 851 too high with the light on; back at 700 the
// light goes off, and 850.9 truncates to 850, so it stays a warning.
TEST_F(MeterTest, LevelsAndLightFollowTheGaugeValueAtTheBounds) {
    load()->view();
    struct Case {
        double value;
        const char* level;
        bool light;
    };
    for (const auto& c : {Case{0, "Normal level", false}, Case{700, "Normal level", false}, Case{701, "Warning", false},
                          Case{850, "Warning", false}, Case{851, "Too High", true}, Case{700, "Normal level", false},
                          Case{850.9, "Warning", false}}) {
        level(c.value);
        EXPECT_EQ(meter->dbTrackerView->value(), std::trunc(c.value)) << c.value;
        EXPECT_EQ(meter->dbTrackerView->placeholder(), c.level) << c.value;
        EXPECT_EQ(meter->warningLight->isHidden(), !c.light) << c.value;
    }
}

// Labels are "0." followed by the integer level: 345 and 512 give a mean of 857 / 2 = 428 by
// integer division, shown as "0.428", and 50 shows as "0.50", not "0.050". A level of 0 adds
// nothing to the history.
TEST_F(MeterTest, StatisticsKeepMinimumMaximumAndTruncatedMean) {
    load()->view();
    level(0);  // no sample yet: not part of the history
    EXPECT_TRUE(meter->arrayLevel.empty());
    level(345);
    level(512);
    EXPECT_EQ(meter->minimumLevelLabel->text(), "0.345 \u00b5T");
    EXPECT_EQ(meter->maximumLevelLabel->text(), "0.512 \u00b5T");
    EXPECT_EQ(meter->averageLevelLabel->text(), "0.428 \u00b5T");
    level(50);
    EXPECT_EQ(meter->minimumLevelLabel->text(), "0.50 \u00b5T");  // the fixed "0." prefix
    // (345 + 512 + 50) / 3 = 907 / 3 = 302 with the remainder dropped.
    EXPECT_EQ(meter->averageSoundLevel, (345 + 512 + 50) / 3);
    EXPECT_EQ(meter->arrayLevel.size(), 3u);
}

TEST_F(MeterTest, ReadingShowsMagnitudeAndAxesOfTheEngine) {
    // x = 0.8509 after the engine's conversion: the text rounds, the gauge truncates.
    field->setField({0.8509 * 180 / 3.141592653589793, 0, 0});
    show();
    advance(0.2);
    // The text rounds 0.8509 to three places; the gauges hold 850, the truncation of 850.9.
    EXPECT_EQ(meter->lblValueMain->text(), "0.851");
    EXPECT_EQ(meter->dbTrackerView->value(), 850);
    EXPECT_EQ(meter->dbTrackerView01->value(), 850);
    EXPECT_EQ(meter->dbTrackerView02->value(), 0);
    // The placeholder is only checked after more time has passed, once the level timer has run on
    // the engine's value.
    advance(0.5);
    EXPECT_EQ(meter->dbTrackerView->placeholder(), "Warning");
}

// The whole save path runs through the dialog: the place typed in the text field reaches the
// console and the stored record, and the confirmation alert replaces the dialog only after
// advance(1).
TEST_F(MeterTest, SavingStoresTheStatisticsAndConfirmsAfterTheSave) {
    show();
    meter->addToRecords();
    auto* dialog = presented<MyAlertViewController>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->alertTitle(), "Save Values");
    ASSERT_EQ(dialog->textFields().size(), 1u);
    EXPECT_EQ(dialog->textFields()[0]->placeholder(), "Enter the place");
    dialog->textFields()[0]->setText("Attic");
    // Nothing seen yet: the reading holds zeros.
    ASSERT_TRUE(dialog->tapAction("Save Reading"));
    advance(1);
    EXPECT_TRUE(consoleHas("textfield is: Attic"));
    auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].place(), "Attic");
    EXPECT_EQ(rows[0].maximum(), 0);
    auto* done = presented<MyAlertViewController>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->alertTitle(), "Well done!");
    EXPECT_EQ(done->imageName(), "success-image");
    EXPECT_DOUBLE_EQ(done->styleSettings().cornerRadius, 18);
    EXPECT_TRUE(consoleHas("Num de records is 1"));
}

TEST_F(MeterTest, StoredNumbersComeFromTheHistoryClampedTo16Bits) {
    show();
    // With the engine stopped, only the level() calls below feed the history.
    meter->viewDidDisappear(false);  // no engine reads in between
    level(345);
    level(512);
    ASSERT_TRUE(meter->saveReading("Hall"));
    // History is now 345, 512, 40000: the maximum clamps to 32767 and the mean (345 + 512 + 40000)
    // / 3 = 40857 / 3 = 13619 fits as it is.
    level(40000);
    // The confirmation from the first save is dismissed before the second one is made.
    presented()->dismiss(false);
    ASSERT_TRUE(meter->saveReading(""));
    auto rows = stored();  // newest first
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].minimum(), 345);
    EXPECT_EQ(rows[1].maximum(), 512);
    EXPECT_EQ(rows[1].average(), 428);
    EXPECT_EQ(rows[0].maximum(), 32767);
    EXPECT_EQ(rows[0].average(), 13619);
    EXPECT_EQ(rows[0].place(), "");

    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int out;
    };
    // Clamping truncates toward zero (123.9 to 123, -7.9 to -7), sends NaN to 0 and saturates
    // infinities and huge values at the 16-bit bounds.
    for (auto c : {Case{std::nan(""), 0}, Case{inf, 32767}, Case{-inf, -32768}, Case{1e300, 32767},
                   Case{-40000.5, -32768}, Case{123.9, 123}, Case{-7.9, -7}, Case{32767, 32767}})
        EXPECT_EQ(MainViewController::clampToInt16(c.in), c.out) << c.in;
}

// The injected error makes the save fail; the alert carries the error text, and hasChanges() being
// false shows the failed insert was dropped from the context.
TEST_F(MeterTest, AFailedSaveShowsTheErrorAndLeavesNothingPending) {
    show();
    level(600);
    meter->managedObjextContext->setFailureInjection(kit::Error{"The disk is full."});
    EXPECT_FALSE(meter->saveReading("Cellar"));
    auto* alert = presented<MyAlertViewController>();
    ASSERT_NE(alert, nullptr);
    EXPECT_NE(alert->alertTitle(), "Well done!");
    EXPECT_EQ(alert->message(), "The disk is full.");
    EXPECT_TRUE(consoleHas("Could not save data The disk is full."));
    EXPECT_FALSE(meter->managedObjextContext->hasChanges());
    alert->tapAction("OK");
    advance(1);
    // The next save writes only its own record.
    ASSERT_TRUE(meter->saveReading("Attic"));
    auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].place(), "Attic");
}

TEST_F(MeterTest, SmallScreenRuleUsesTheDiagonalText) {
    // Formatting must not follow a comma-decimal locale.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // Both the C++ global locale and the C numeric locale are switched to comma decimals, so any
    // formatting path is caught; setlocale may fail when the machine lacks the German locale, and
    // then only the C++ locale is tested.
    auto previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // The name is copied into a string because the pointer setlocale returns can be overwritten by
    // the next setlocale call.
    std::string oldC = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // when the machine has it
    struct Case {
        kit::Size screen;
        bool tablet;
        const char* text;
        const char* size;
    };
    // The rule is not by size alone: 375 x 667 (4.7) is small, while 320 x 568 (4.0) and 414 x 736
    // (5.2) are big, as is the tablet at 9.7.
    for (const auto& c : {Case{{375, 667}, false, "4.7", "small"}, Case{{414, 736}, false, "5.2", "big"},
                          Case{{320, 568}, false, "4.0", "big"}, Case{{768, 1024}, true, "9.7", "big"}}) {
        auto profile = c.tablet ? kit::DeviceProfile::tablet() : kit::DeviceProfile::phone();
        profile.screenSize = c.screen;
        // The profile is set before load(), so the storyboard choice and viewWillAppear both see
        // this screen.
        kit::Device::set(profile);
        EXPECT_EQ(MainViewController::diagonalText(c.screen, c.tablet), c.text);
        load()->view();
        meter->viewWillAppear(false);
        EXPECT_EQ(meter->mySizeScr, c.size);
        EXPECT_TRUE(consoleHas(std::string("Eppps --> La diagonal es ") + c.text));
        // A small screen hides all six statistic labels and their captions; a big one shows them.
        bool hidden = std::string(c.size) == "small";
        for (auto* l : {&meter->minimumLevelLabel, &meter->maximumLevelLabel, &meter->averageLevelLabel,
                        &meter->lblMinConstant, &meter->lblMaxConstant, &meter->lblAverageConstant})
            EXPECT_EQ((*l)->isHidden(), hidden) << c.text;
        // Dropped so the next case loads a fresh screen.
        meter.reset();
    }
    // Restored after the loop; EXPECT failures do not leave early, so the locales are always put
    // back.
    std::setlocale(LC_NUMERIC, oldC.c_str());
    std::locale::global(previous);
}

// Each disappearance and reappearance may make a new engine; weak pointers let released engines
// vanish, and any still alive must have stopped sampling.
TEST_F(MeterTest, RepeatedAppearancesLeaveOneEngineSampling) {
    show();
    std::vector<std::weak_ptr<MagnetoViewController>> engines;
    for (int i = 0; i < 3; ++i) {
        engines.push_back(meter->magnetoObject);
        meter->viewDidDisappear(false);
        meter->viewDidAppear(false);
        advance(0.2);
    }
    for (auto& w : engines) {
        if (auto e = w.lock()) {
            EXPECT_FALSE(e->isSampling());
        }
    }
    EXPECT_TRUE(meter->magnetoObject->isSampling());
    // Disappearing drops the read timer entirely but keeps the level timer running.
    EXPECT_TRUE(meter->timerReadProp && meter->timerReadProp->isValid());
    meter->viewDidDisappear(false);
    EXPECT_FALSE(meter->timerReadProp);
    EXPECT_TRUE(meter->levelTimer->isValid());  // the level timer runs on while hidden
}

// The "switch" default picks the theme; with the key absent the screen falls back to theme 1 and
// logs the zero-switch line, which no stored value produces. Themes 6 and 7 share a title image
// and differ only in the main blank colour.
TEST_F(MeterTest, ThemesColourTheGaugesAndTitle) {
    struct Case {
        std::optional<long long> stored;  // nothing: key absent
        const char* mainFill;             // null: the previous theme's
        const char* mainBlank;
        std::optional<kit::Color> clock;
        const char* title;
        const char* axisFill;
        const char* axisBlank;
        bool zeroLine;
    };
    auto hex = UIColorFromHexString;
    const std::vector<Case> cases = {
        {std::nullopt, "#d8f474", "#0C7D0D", hex("#0C7D0D"), "Title01", "#eef6ff", "#ee44bd", true},
        {2, "#eef6ff", "#ee44bd", kit::Color::red(), "Title02", "#ffffff", "#0FF011", false},
        {3, "#eef6ff", "#ff0000", kit::Color::red(), "Title03", "#ffffff", "#0c44bd", false},
        {6, "#ebccff", "#9900ff", kit::Color::red(), "Title1RowPurple", "#ffffff", "#0c44bd", false},
        {7, "#ebccff", "#0c44bd", kit::Color::red(), "Title1RowPurple", "#ffffff", "#0c44bd", false},
    };
    show();
    for (const auto& c : cases) {
        // Cleared so the zero-line check sees only this appearance.
        kit::Console::shared().clear();
        if (c.stored)
            kit::UserDefaults::standard().setInteger("switch", *c.stored);
        else
            kit::UserDefaults::standard().remove("switch");
        meter->viewDidAppear(false);
        std::string what = c.stored ? std::to_string(*c.stored) : "absent";
        EXPECT_EQ(consoleHas("El switch seleccionado era 0 !!!"), c.zeroLine) << what;
        EXPECT_EQ(meter->dbTrackerView->fillPathColor(), hex(c.mainFill)) << what;
        EXPECT_EQ(meter->dbTrackerView->blankPathColor(), hex(c.mainBlank)) << what;
        EXPECT_EQ(meter->dbTrackerView->clockPathColor(), *c.clock) << what;
        EXPECT_EQ(meter->titleImg->imageName, c.title) << what;
        // Every theme leaves the main gauge with exactly eight glow shadows.
        EXPECT_EQ(meter->dbTrackerView->shadowArray().size(), 8u);
        for (auto* g : {&meter->dbTrackerView01, &meter->dbTrackerView02, &meter->dbTrackerView03}) {
            EXPECT_EQ((*g)->fillPathColor(), hex(c.axisFill)) << what;
            EXPECT_EQ((*g)->blankPathColor(), hex(c.axisBlank)) << what;
        }
    }
    // The last stored value stays; appearing does not rewrite the setting.
    EXPECT_EQ(kit::UserDefaults::standard().integer("switch"), 7);
    // Theme 2's axis glow has the colours the other way round.
    kit::UserDefaults::standard().setInteger("switch", 2);
    meter->viewDidAppear(false);
    // setGaugeGlow puts its second colour at shadow 0 and its first at shadow 3, so theme 2 passes
    // green first and white second.
    EXPECT_EQ(meter->dbTrackerView01->shadowArray()[3].shadowColor, hex("#0FF011"));
    EXPECT_EQ(meter->dbTrackerView01->shadowArray()[0].shadowColor, hex("#ffffff"));
}

TEST_F(MeterTest, SoundButtonTogglesTheLoopAndTheSetting) {
    struct Case {
        long long stored;
        bool playing;
        const char* image;
    };
    // A stored 1 starts the loop and shows "btOff01"; a stored 0 leaves it stopped with "btON".
    // Each switch flips playing, the image and the stored setting together.
    for (const auto& c : {Case{1, true, "btOff01"}, Case{0, false, "btON"}}) {
        kit::UserDefaults::standard().setInteger("soundActivated", c.stored);
        load()->view();
        ASSERT_TRUE(meter->player) << "the electricity loop resource";
        // The player is set to loop without end.
        EXPECT_EQ(meter->player->numberOfLoops(), -1);
        EXPECT_EQ(meter->player->isPlaying(), c.playing);
        EXPECT_EQ(meter->playingElectrical, c.playing);
        EXPECT_EQ(meter->btSound->imageName, c.image);
        meter->switchElectricSound();
        EXPECT_EQ(meter->player->isPlaying(), !c.playing);
        EXPECT_EQ(meter->btSound->imageName, std::string(c.playing ? "btON" : "btOff01"));
        EXPECT_EQ(kit::UserDefaults::standard().integer("soundActivated"), c.playing ? 0 : 1);
        meter.reset();
    }
    // Without a player the button and the setting still switch.
    load()->view();
    // With the player gone, switchElectricSound still flips the state flag.
    meter->player.reset();
    bool before = meter->playingElectrical;
    meter->switchElectricSound();
    EXPECT_NE(meter->playingElectrical, before);
}

TEST_F(MeterTest, CameraButtonFollowsTheAuthorisation) {
    struct Case {
        const char* authorization;
        const char* camera;
        const char* line;
        const char* alert;  // its title; null: none
        bool opens;
    };
    // Without the setting and without any camera, access is refused for want of a camera, and the
    // alert says that rather than blame the permission.
    kit::Config::shared().set("camera", "");
    // Checked with the camera setting empty, so only real hardware counts.
    const bool noCamera = !kit::CameraAccess::cameraAvailable();
    // An empty authorisation logs the denied line, but its alert is titled "No camera";
    // "ghost.mp4" as camera does not override a denial. Only "authorized" opens the camera with no
    // alert.
    for (const auto& c :
         {Case{"restricted", "", "Restricted, device owner must approve", "Access to the camera", false},
          Case{"denied", "", "Denied, request permission from settings", "Access to the camera", false},
          Case{"denied", "ghost.mp4", "Denied, request permission from settings", "Access to the camera", false},
          Case{"", "", "Denied, request permission from settings", "No camera", false},
          Case{"authorized", "", "Authorized, proceed", nullptr, true}}) {
        SCOPED_TRACE(std::string(c.authorization) + ", camera " + c.camera);
        // The no-camera case can only be checked on a machine without a camera, so it is skipped
        // elsewhere.
        if (!noCamera && std::string(c.alert ? c.alert : "") == "No camera") continue;  // this machine has one
        kit::Config::shared().set("cameraAuthorization", c.authorization);
        kit::Config::shared().set("camera", c.camera);
        show();
        meter->actionSLS();
        EXPECT_TRUE(consoleHas(c.line));
        auto* alert = presented<kit::AlertController>();
        EXPECT_EQ(alert != nullptr, c.alert != nullptr) << c.authorization;
        if (alert) {
            EXPECT_EQ(alert->alertTitle(), c.alert);
            // The alert's "Settings" action must open the system settings URL.
            alert->tapAction("Settings");
            advance(1);
            ASSERT_FALSE(kit::Application::shared().openedURLs().empty());
            EXPECT_EQ(kit::Application::shared().openedURLs().back(), kit::Application::openSettingsURLString);
        }
        auto* camera = presented();
        EXPECT_EQ(camera && camera->title() == "Ghost camera", c.opens) << c.authorization;
        // Both are dropped so each case shows a new screen.
        window.reset();
        meter.reset();
    }
    // Undetermined: the first tap only asks; the second, once granted, opens the camera.
    kit::Config::shared().set("cameraAuthorization", "notDetermined");
    kit::Config::shared().set("camera", "ghost.mp4");
    show();
    // The first tap only requests access; it logs the grant but presents nothing. The second tap,
    // now authorised, presents the camera.
    meter->actionSLS();
    advance(0.1);
    EXPECT_TRUE(consoleHas("Permission granted, proceed"));
    EXPECT_EQ(meter->presentedViewController(), nullptr);
    meter->actionSLS();
    advance(1);
    ASSERT_NE(presented(), nullptr);
    EXPECT_EQ(presented()->title(), "Ghost camera");
}

TEST_F(MeterTest, TrackingLeadsToConsentAndTheAdRequestExtras) {
    struct Case {
        const char* tracking;
        const char* line;
        bool consent;
    };
    for (const auto& c : {Case{"denied", "Denied", false}, Case{"authorized", "Authorized", true},
                          Case{"notDetermined", "Not Determined", true}}) {
        // Logs and consent state are reset so each case starts as on first launch.
        kit::ServiceLog::shared().clear();
        kit::ConsentInformation::shared().reset();
        kit::Config::shared().set("trackingAuthorization", c.tracking);
        kit::Config::shared().set("consentStatus", "required");
        kit::Config::shared().set("consentFormAvailable", "true");
        load()->view();
        // The tracking line is not yet logged at 3.4 s after load but is by 3.6 s, which pins the
        // delay of the tracking request between those times.
        advance(3.4);
        EXPECT_FALSE(consoleHas(c.line));
        advance(0.2);
        EXPECT_TRUE(consoleHas(c.line)) << c.tracking;
        advance(0.1);
        auto calls = kit::ServiceLog::shared().calls();
        bool presentedForm = std::find(calls.begin(), calls.end(), "consent.form.present") != calls.end();
        EXPECT_EQ(presentedForm, c.consent) << c.tracking;
        // Both the consent form and the "npa" ad extra follow consent: present for authorised and
        // undetermined tracking, absent when denied.
        EXPECT_EQ(meter->adRequest.networkExtras().count("npa") == 1, c.consent) << c.tracking;
        meter.reset();
        kit::Console::shared().clear();
    }
}

TEST_F(MeterTest, ShotOfTheMeterShowsDialFillAndLabels) {
    // Magnitude is sqrt(900 + 400 + 1225) = sqrt(2525), about 50.25, which the engine's conversion
    // by pi / 180 turns into 0.877.
    field->setField({30, -20, -35});
    show();
    advance(0.6);
    window->layoutIfNeeded();
    auto image = kit::Renderer::shared().renderToImage(*window);
    ASSERT_TRUE(image.ok());
    double s = image->scale();
    // The main gauge (45, 100, 300 x 300) with theme 1: its fill passes the top of the dial.
    auto at = [&](double x, double y) { return image->pixel(static_cast<int>(x * s), static_cast<int>(y * s)); };
    auto g = meter->dbTrackerView->frame();
    // The middle of the track: half of the width less 32, less the track width, measured from the
    // gauge centre.
    double r = (g.width() - 32) / 2 - meter->dbTrackerView->trackWidth();
    bool lit = false;
    // Angles are added to straight up, so the sweep runs from 0.9 to 0.1 radians to its left.
    for (double a = -0.9; a <= -0.1; a += 0.01) {  // left of straight up: filled at a value of 877 / 1024
        auto p = at(g.midX() + r * std::cos(-3.141592653589793 / 2 + a),
                    g.y() + g.width() / 2 + r * std::sin(-3.141592653589793 / 2 + a));
        if (p.g > 0.8 && p.r > 0.7 && p.b < 0.6) lit = true;  // #d8f474
    }
    EXPECT_TRUE(lit);
    EXPECT_EQ(meter->lblValueMain->text(), "0.877");
}

TEST_F(MeterTest, GaugeIconsStandApartFromEachOtherAndFromTheCaptions) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        kit::Device::set(tablet ? kit::DeviceProfile::tablet() : kit::DeviceProfile::phone());
        meter.reset();
        show();
        advance(0.6);
        // The icons are placed by the first drawing, so the window is rendered once before the
        // layout is read.
        ASSERT_TRUE(kit::Renderer::shared().renderToImage(*window).ok());  // the first drawing places the icons
        window->layoutIfNeeded();
        // Every rectangle is converted to window coordinates, so parts from different gauges can
        // be compared.
        auto inWindow = [&](const kit::View& v) { return v.convertRect(v.bounds(), nullptr); };
        std::vector<std::pair<std::string, kit::Rect>> parts;
        for (auto* g : {meter->dbTrackerView.get().get(), meter->dbTrackerView01.get().get(),
                        meter->dbTrackerView02.get().get(), meter->dbTrackerView03.get().get()}) {
            ASSERT_NE(g, nullptr);
            for (auto [what, view] : {std::pair<const char*, kit::View*>{"snow", g->leftIconView().get()},
                                      {"sun", g->rightIconView().get()},
                                      {"caption", g->placeholderLabel().get()},
                                      {"value", g->unitLabel().get()}})
                parts.emplace_back(g->name + " " + what, inWindow(*view));
        }
        // Labels absent from this layout are skipped.
        for (auto* l : {meter->minimumLevelLabel.get().get(), meter->averageLevelLabel.get().get(),
                        meter->maximumLevelLabel.get().get(), meter->lblMinConstant.get().get(),
                        meter->lblAverageConstant.get().get(), meter->lblMaxConstant.get().get(),
                        meter->lblValueMain.get().get()})
            if (l) parts.emplace_back(l->name, inWindow(*l));
        kit::Rect screen = window->bounds();
        // Every part must lie wholly on screen, and every pair is checked once for overlap.
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].second.intersection(screen), parts[i].second) << parts[i].first << " leaves the screen";
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i].second.intersects(parts[j].second))
                    << parts[i].first << " overlaps " << parts[j].first;
        }
        window.reset();
    }
}

}  // namespace

namespace {

// The screen drawn again in full (every view marked for drawing, as after a change of theme) draws
// the same picture each time: the pictures the gauges and the reduced title keep between drawings
// show what drawing them anew shows.
TEST_F(MeterTest, FullRedrawsDrawTheSamePicture) {
    field->setField({30, -20, -35});
    show();
    advance(0.6);
    window->layoutIfNeeded();
    // One renderer draws every frame, so any pictures it or the views keep are reused between
    // drawings.
    kit::Renderer renderer;
    // Marks the view and all its descendants, recursively, for drawing.
    std::function<void(kit::View&)> dirty = [&](kit::View& v) {
        v.setNeedsDisplay();
        for (auto& s : v.subviews()) dirty(*s);
    };
    auto frame = [&] {
        auto canvas = kit::Canvas::withPointSize(window->bounds().size, 2);
        EXPECT_TRUE(canvas.ok());
        dirty(*window);
        renderer.render(*window, *canvas);
        return std::move(*canvas);
    };
    auto first = frame();
    // Each later full redraw must match the first exactly.
    for (int i = 2; i <= 4; ++i) {
        auto again = frame();
        bool same = true;
        // Rows are compared one by one, widthPx * 4 bytes each, since a stride may hold padding
        // past the pixels; the loop stops at the first row that differs.
        for (int y = 0; y < first.heightPx() && same; ++y)
            same = std::memcmp(first.data() + y * first.stride(), again.data() + y * again.stride(),
                               size_t(first.widthPx()) * 4) == 0;
        EXPECT_TRUE(same) << "drawing " << i;
    }
}

}  // namespace
