/*
 * Runs the meter screen. It owns a magnetic-field engine and replaces it on each appearance, while
 * a read timer copies the engine's magnitude and three components into the main gauge, the main
 * label and three axis gauges. A separate level timer sorts the main gauge's value into normal,
 * warning or too high, and keeps the minimum, the maximum and a running sum for the mean. Save
 * writes those three values, clamped to 16 bits, into the persistent store. The stored theme
 * recolours the gauges and the title, the looping sound follows a stored on/off flag, and
 * tracking, consent and ad loading begin in viewDidLoad.
 */
#include "emf/MainViewController.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/AppDelegate.h"
#include "app/Records.h"
#include "kit/audio/AudioSession.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Paths.h"
#include "kit/core/UserDefaults.h"
#include "kit/core/WeakSelf.h"
#include "kit/services/AdvertisingIdentifier.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/widgets/TextField.h"
#include "ui/Helpers.h"
#include "ui/MyAlertViewController.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(MainViewController);

namespace {

const char* const kMicroTesla = "\u00b5T";
// The advertising SDK's published test unit, used when the configuration names none.
const char* const kDefaultInterstitialUnit = "ca-app-pub-3940256099942544/4411468910";

kit::Color statisticsColor() {
    return kit::Color::rgb(152.0 / 255, 193.0 / 255, 193.0 / 255, 1);
}

}  // namespace

MainViewController::MainViewController() : magnetoObject(MagnetoViewController::create()) {
    // Outlets and actions are bound by name, and every later use tests the outlet first because
    // any of them may be unset.
    outlet("dbTrackerView", dbTrackerView);
    outlet("dbTrackerView01", dbTrackerView01);
    outlet("dbTrackerView02", dbTrackerView02);
    outlet("dbTrackerView03", dbTrackerView03);
    outlet("lblValueMain", lblValueMain);
    outlet("lblValueUnit", lblValueUnit);
    outlet("warningLight", warningLight);
    outlet("titleImg", titleImg);
    outlet("minimumLevelLabel", minimumLevelLabel);
    outlet("maximumLevelLabel", maximumLevelLabel);
    outlet("averageLevelLabel", averageLevelLabel);
    outlet("lblMinConstant", lblMinConstant);
    outlet("lblMaxConstant", lblMaxConstant);
    outlet("lblAverageConstant", lblAverageConstant);
    outlet("btSound", btSound);
    outlet("btSeeHistory", btSeeHistory);
    outlet("viewRecordButton", viewRecordButton);
    action("addToRecords", [this](kit::View*) { addToRecords(); });
    action("switchElectricSound", [this](kit::View*) { switchElectricSound(); });
    action("actionShowRecordsScreen", [this](kit::View*) { actionShowRecordsScreen(); });
    action("actionSLS", [this](kit::View*) { actionSLS(); });
}

MainViewController::~MainViewController() {
    // The engine's timer keeps it sampling until it is stopped: an owner that goes stops it. An
    // idle engine (a screen never shown) is left alone, since stopping stops the shared services.
    if (magnetoObject && magnetoObject->isSampling()) magnetoObject->stopMotion();
    // Both timer callbacks hold only a weak reference, so invalidating them here stops them at
    // once rather than on their next tick.
    if (timerReadProp) timerReadProp->invalidate();
    if (levelTimer) levelTimer->invalidate();
    if (player) player->stop();
}

// ---- life cycle ----

void MainViewController::viewDidLoad() {
    // The level timer is scheduled before the gauges are styled; this is harmless because its
    // callback reads only dbTrackerView's value.
    kit::ViewController::viewDidLoad();
    scheduleTrackingRequest();
    loadInterstitial();
    if (auto* app = AppDelegate::shared()) managedObjextContext = app->persistentContainer().viewContext();
    auto weak = kit::weakSelf(this);
    levelTimer = kit::Timer::scheduled(kLevelInterval, true, [weak](kit::Timer& t) {
        auto self = weak.lock();
        if (!self) return t.invalidate();
        self->levelTimerCallback();
    });
    setUpGauges();
    if (warningLight) warningLight->setHidden(true);
    // The sound starts or stays silent according to the stored flag, and the button image is set
    // to match it.
    playElectricitySound();
    for (auto* g : {&dbTrackerView01, &dbTrackerView02, &dbTrackerView03})
        if (*g) (*g)->setUnitFont(kit::Font::system(10));
    bool tablet = kit::Device::current().isPad();
    if (lblValueMain) {
        lblValueMain->setFont(kit::Font::system(tablet ? 55 : 42, kit::FontWeight::Bold));
        lblValueMain->setTextAlignment(kit::TextAlignment::Center);
        lblValueMain->setTextColor(UIColorFromHexString("#0FF011"));
    }
    if (lblValueUnit) {
        lblValueUnit->setTextColor(UIColorFromHexString("#0FF011"));
        lblValueUnit->setText(kMicroTesla);
    }
    for (auto* l : {&averageLevelLabel, &maximumLevelLabel, &minimumLevelLabel})
        if (*l) (*l)->setTextColor(statisticsColor());
    // Each label gets a white glow with no offset; turning off masksToBounds lets that shadow draw
    // outside the label's frame.
    for (auto* l : {&lblValueMain, &lblValueUnit, &averageLevelLabel, &maximumLevelLabel, &minimumLevelLabel}) {
        if (!*l) continue;
        auto& layer = *(*l)->layer();
        layer.setShadowColor(kit::Color::whiteColor());
        layer.setShadowOffset({0, 0});
        layer.setShadowRadius(4);
        layer.setShadowOpacity(0.9);
        layer.setMasksToBounds(false);
    }
    setTitle("Umbrascope");
    saveCountry();
}

// Converts the screen's point size to inches, formatted to one decimal. For example, a phone of
// 375 × 667 points gives √585514 ≈ 765.2, and 765.2 / 163 ≈ 4.69, which formats as "4.7".
std::string MainViewController::diagonalText(kit::Size screen, bool tablet) {
    double pointsPerInch = tablet ? 132 : 163;
    double diagonal = std::sqrt(screen.width * screen.width + screen.height * screen.height) / pointsPerInch;
    return fmt::format("{:.1f}", diagonal);
}

void MainViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    const auto& device = kit::Device::current();
    auto text = diagonalText(device.orientedSize(), device.isPad());
    kit::log("Eppps --> La diagonal es " + text);
    // Only the exact text "4.7" selects the small layout, which hides all six statistics labels.
    if (text == "4.7") {
        mySizeScr = "small";
        for (auto* l : {&minimumLevelLabel, &maximumLevelLabel, &averageLevelLabel, &lblMaxConstant,
                        &lblAverageConstant, &lblMinConstant})
            if (*l) (*l)->setHidden(true);
    } else {
        mySizeScr = "big";
    }
    kit::log("Eppps --> El tama\u00f1o es " + mySizeScr);
}

void MainViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    kit::log("MainViewController. ViewDidAppear!!");
    // Each appearance stops the previous engine and starts a new one, so sampling restarts and the
    // shared previous magnitude returns to 0.6.
    if (magnetoObject) magnetoObject->stopMotion();
    magnetoObject = MagnetoViewController::create();
    kit::log(magnetoObject->sayHello());
    magnetoObject->functionEntryPointMagnetoVC();
    // Invalidating the old read timer first ensures that only one read timer runs after repeated
    // appearances.
    if (timerReadProp) timerReadProp->invalidate();
    auto weak = kit::weakSelf(this);
    timerReadProp = kit::Timer::scheduled(kReadInterval, true, [weak](kit::Timer& t) {
        auto self = weak.lock();
        if (!self) return t.invalidate();
        self->readAction();
    });
    // The gauges are styled first and the theme is applied after them, so the theme's blank-path
    // colour replaces the default set in setUpGauges.
    setUpGauges();
    applyTheme();
}

void MainViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    // Only the read timer stops here. The engine is stopped when the screen appears again or when
    // the controller is destroyed.
    if (timerReadProp) {
        timerReadProp->invalidate();
        timerReadProp.reset();
    }
}

// ---- readings and levels ----

void MainViewController::readAction() {
    if (!magnetoObject) return;
    double m = magnetoObject->getMagnitude();
    // setValue without the animated flag neither checks the range nor sends a report, so readings
    // outside the gauge's range still move its progress.
    if (dbTrackerView) dbTrackerView->setValue(m * kScaleFactor);
    if (lblValueMain) lblValueMain->setText(fmt::format("{:.3f}", m));
    // The axis gauges show absolute values, because on a phone the components keep their sign.
    if (dbTrackerView01) dbTrackerView01->setValue(std::fabs(magnetoObject->getMagnitudeX() * kScaleFactor));
    if (dbTrackerView02) dbTrackerView02->setValue(std::fabs(magnetoObject->getMagnitudeY() * kScaleFactor));
    if (dbTrackerView03) dbTrackerView03->setValue(std::fabs(magnetoObject->getMagnitudeZ() * kScaleFactor));
}

void MainViewController::levelTimerCallback() {
    if (!dbTrackerView) return;
    double v = dbTrackerView->value();
    // The gauge's value is its integer part, so both bounds are compared against whole numbers.
    if (v <= kLowerLevelBound) {
        dbTrackerView->setPlaceholder("Normal level");
        if (warningLight) warningLight->setHidden(true);
    } else if (v <= kUpperLevelBound) {
        dbTrackerView->setPlaceholder("Warning");
        if (warningLight) warningLight->setHidden(true);
    } else {
        dbTrackerView->setPlaceholder("Too High");
        if (warningLight) warningLight->setHidden(false);
    }
    // Only positive, finite values enter the statistics, so the zero readings taken before the
    // first sample cannot pull the minimum down to 0.
    if (v > 0 && std::isfinite(v)) {
        arrayLevel.push_back(v);
        // The first accepted value sets both the minimum and the maximum; later values only widen
        // that range.
        if (arrayLevel.size() == 1) {
            minimumLevel = maximumLevel = v;
        } else {
            minimumLevel = std::min(minimumLevel, v);
            maximumLevel = std::max(maximumLevel, v);
        }
        // A running sum gives the mean without summing the whole array again on every tick.
        m_levelSum += v;
        setStatisticsLabels();
        updateAverageLevel();
    }
}

void MainViewController::setStatisticsLabels() {
    // The level is rounded to no decimals and printed after "0."; for example, a minimum of 7
    // shows as "0.7 µT" and a minimum of 12 shows as "0.12 µT".
    if (minimumLevelLabel) minimumLevelLabel->setText(fmt::format("0.{:.0f} {}", minimumLevel, kMicroTesla));
    if (maximumLevelLabel) maximumLevelLabel->setText(fmt::format("0.{:.0f} {}", maximumLevel, kMicroTesla));
}

void MainViewController::updateAverageLevel() {
    if (arrayLevel.empty()) return;
    // The sum and the count grow together with arrayLevel, so the mean covers every accepted
    // value. The label prints the mean's integer part after "0.", in the same way as the other two
    // labels.
    double mean = m_levelSum / static_cast<double>(arrayLevel.size());
    averageSoundLevel = GaugeMath::integerPart(mean);
    if (averageLevelLabel) averageLevelLabel->setText(fmt::format("0.{} {}", averageSoundLevel, kMicroTesla));
}

void MainViewController::setUpGauges() {
    // Index 0 is the main gauge and indices 1 to 3 are the axes, in the same order as the names
    // below; unbound outlets give null pointers, which are skipped.
    std::array<GaugeSliderView*, 4> all = {dbTrackerView.get().get(), dbTrackerView01.get().get(),
                                           dbTrackerView02.get().get(), dbTrackerView03.get().get()};
    for (auto* g : all) {
        if (!g) continue;
        g->setUnit(std::string(" ") + kMicroTesla);
        g->setPlaceholderColor(kit::Color::whiteColor());
        g->setPlaceholderFont(kit::Font::system(15, kit::FontWeight::Regular));
        g->setUnitColor(UIColorFromHexString("FFFFFF"));
        g->setBlankPathColor(UIColorFromHexString("#0c44bd"));
        g->setCustomControlButtonVisible(false);
        // A font of 0.1 points leaves the tick labels too small to see.
        g->setUnitIndicatorFont(kit::Font::system(0.1, kit::FontWeight::Medium));
    }
    if (dbTrackerView) {
        dbTrackerView->setIndicatorColor(kit::Color::rgb(94.0 / 255, 187.0 / 255, 169.0 / 255));
        dbTrackerView->setUnitFont(kit::Font::system(45));
    }
    const char* names[] = {"X Axis", "Y Axis", "Z Axis"};
    for (int i = 0; i < 3; ++i) {
        if (auto* g = all[i + 1]) {
            g->setIndicatorColor(kit::Color::red());
            g->setPlaceholder(names[i]);
        }
    }
    // The screen always uses the light appearance, whatever the system setting is.
    overrideUserInterfaceStyle = kit::UserInterfaceStyle::Light;
}

std::int16_t MainViewController::clampToInt16(double v) {
    if (std::isnan(v)) return 0;
    double t = std::trunc(v);
    if (t <= std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
    if (t >= std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(t);
}

void MainViewController::addToRecords() {
    auto alert = MyAlertViewController::make("Save Values", "Where do you take this measure?", std::nullopt,
                                             kit::AlertStyle::Alert, MyAlertViewController::appStyleSettings());
    alert->addTextField([](kit::TextField& field) {
        field.setPlaceholder("Enter the place");
        field.setFont(kit::Font::system(12));
    });
    auto weakSelf = kit::weakSelf(this);
    std::weak_ptr<kit::AlertController> weakAlert = alert;
    // The action holds weak references to both the controller and the alert, so neither is kept
    // alive by the closure it owns.
    alert->addAction({"Save Reading", kit::AlertActionStyle::Default, [weakSelf, weakAlert](const kit::AlertAction&) {
                          auto self = weakSelf.lock();
                          auto a = weakAlert.lock();
                          if (!self) return;
                          std::string text;
                          // If the alert is gone or has no text field, the place is saved as an
                          // empty string.
                          if (a && !a->textFields().empty()) text = a->textFields().front()->text();
                          kit::log("textfield is: " + text);
                          self->saveReading(text);
                      }});
    alert->addAction({"Cancel", kit::AlertActionStyle::Cancel, nullptr});
    present(alert, true);
}

bool MainViewController::saveReading(const std::string& place) {
    // Without a store, the user is told so and nothing is written.
    if (!managedObjextContext) {
        showSaveResult(false, "The records store is not available.");
        return false;
    }
    auto& context = *managedObjextContext;
    // The values go in the order maximum, minimum, average, each clamped to the 16-bit range of
    // the record's fields.
    insertReading(context, clampToInt16(maximumLevel), clampToInt16(minimumLevel), clampToInt16(averageSoundLevel),
                  place);
    // The confirmation follows the store's answer: a record that could not be saved is not
    // confirmed, and it does not stay pending for a later save to write.
    if (auto saved = context.save(); !saved) {
        kit::log("Could not save data " + saved.error().localizedDescription());
        context.rollback();
        showSaveResult(false, saved.error().localizedDescription());
        return false;
    }
    showSaveResult(true, {});
    // The count is taken after a successful save, so it includes the new record.
    kit::log("Num de records is " + std::to_string(countReadings()));
    return true;
}

void MainViewController::showSaveResult(bool saved, const std::string& errorText) {
    std::shared_ptr<MyAlertViewController> alert;
    // The success alert carries an image, while the failure alert shows the store's own error
    // text.
    if (saved) {
        alert = MyAlertViewController::make("Well done!", "You have successfully added a High Frequency level record",
                                            std::string("success-image"), kit::AlertStyle::Alert,
                                            MyAlertViewController::appStyleSettings());
    } else {
        alert = MyAlertViewController::make("Could not save the reading", errorText, std::nullopt,
                                            kit::AlertStyle::Alert, MyAlertViewController::appStyleSettings());
    }
    alert->addAction({"OK", kit::AlertActionStyle::Default, nullptr});
    present(alert, true);
}

long long MainViewController::countReadings() {
    if (!managedObjextContext) return 0;
    auto n = managedObjextContext->count(SoundData::entityName);
    // A missing store and a failed count both give 0, so a 0 here does not mean the store is
    // empty.
    if (!n) {
        kit::log("Could not load data from database " + n.error().localizedDescription());
        return 0;
    }
    return static_cast<long long>(*n);
}

void MainViewController::saveCountry() {
    saveCountryOnce();
}

// ---- themes ----

void MainViewController::applyTheme() {
    auto& defaults = kit::UserDefaults::standard();
    auto s = defaults.integer(SettingsKey::themeSwitch);
    // An unset theme, read as 0, is stored as 1 and then used, so the first launch gets theme 1.
    if (s == 0) {
        kit::log("El switch seleccionado era 0 !!!");
        defaults.setInteger(SettingsKey::themeSwitch, 1);
        s = 1;
    }
    // Any stored value outside 1 to 6 leaves every colour and the title unchanged.
    if (s < 1 || s > 6) return;
    struct Theme {
        const char* fill;  // null: unchanged
        const char* blank;
        const char* clock;  // null: the standard red
        const char* glowA;
        const char* glowB;
        const char* title;
    };
    static const Theme themes[] = {
        {"#d8f474", "#0C7D0D", "#0C7D0D", "#d8f474", "#0C7D0D", "Title01"},
        {"#eef6ff", "#ee44bd", nullptr, "#eef6ff", "#ee44bd", "Title02"},
        {nullptr, "#ff0000", nullptr, "#ffffff", "#ff0000", "Title03"},
        {"#ffffff", "#ff0000", nullptr, "#ffffff", "#ff0000", "Title1RowRed"},
        {"#ffffe6", "#e6e600", nullptr, "#ffffe6", "#e6e600", "Title1RowYellow"},
        {"#ebccff", "#9900ff", nullptr, "#ebccff", "#9900ff", "Title1RowPurple"},
    };
    // The setting is 1-based. For example, setting 3 selects the third row, whose null fill colour
    // keeps the gauge's current fill.
    const Theme& t = themes[s - 1];
    if (auto g = dbTrackerView.get()) {
        if (t.fill) g->setFillPathColor(UIColorFromHexString(t.fill));
        g->setBlankPathColor(UIColorFromHexString(t.blank));
        // A null clock colour gives the standard red, so each theme sets the clock colour every
        // time it is applied.
        g->setClockPathColor(t.clock ? UIColorFromHexString(t.clock) : kit::Color::red());
        setGaugeGlow(*g, UIColorFromHexString(t.glowA), UIColorFromHexString(t.glowB));
    }
    if (titleImg) {
        titleImg->setImage(kit::Image::named(t.title));
        titleImg->imageName = t.title;
    }
    // Only themes 1 and 2 recolour the axis gauges; with the other themes the axes keep the
    // colours they already had.
    if (s == 1 || s == 2) {
        struct Axis {
            const char *fill, *blank, *glowA, *glowB;
        };
        Axis a = s == 1 ? Axis{"#eef6ff", "#ee44bd", "#eef6ff", "#ee44bd"}
                        : Axis{"#ffffff", "#0FF011", "#0FF011", "#ffffff"};
        for (auto* o : {&dbTrackerView01, &dbTrackerView02, &dbTrackerView03}) {
            auto g = o->get();
            if (!g) continue;
            g->setFillPathColor(UIColorFromHexString(a.fill));
            g->setBlankPathColor(UIColorFromHexString(a.blank));
            setGaugeGlow(*g, UIColorFromHexString(a.glowA), UIColorFromHexString(a.glowB));
        }
    }
}

// ---- sound ----

void MainViewController::setSoundButtonImage(bool on) {
    if (!btSound) return;
    const char* name = on ? "btOff01" : "btON";
    btSound->setImage(kit::Image::named(name));
    // The image and its stored name are changed together so that both describe the same state.
    btSound->imageName = name;
}

void MainViewController::playElectricitySound() {
    // Any failure while loading the file, setting up the audio session or creating the player
    // leaves player as it was, and the error is logged.
    auto prepare = [this]() -> bool {
        auto url = kit::Paths::resource("02ElectricityLong", "wav");
        if (!url) return false;
        auto& session = kit::AudioSession::sharedInstance();
        if (auto st = session.setCategory(kit::AudioSessionCategory::Playback, kit::AudioSessionMode::Default); !st) {
            kit::log(st.error().localizedDescription());
            return false;
        }
        if (auto st = session.setActive(true); !st) {
            kit::log(st.error().localizedDescription());
            return false;
        }
        auto made = kit::AudioFilePlayer::make(*url);
        if (!made) {
            kit::log(made.error().localizedDescription());
            return false;
        }
        player = *made;
        // A loop count of -1 repeats the sound until it is stopped.
        player->setNumberOfLoops(-1);
        playingElectrical = true;
        return true;
    };
    prepare();
    auto& defaults = kit::UserDefaults::standard();
    // The stored flag decides the state. playingElectrical follows the flag even when no player
    // exists, and the flag is written back as exactly 0 or 1.
    bool on = defaults.integer(SettingsKey::soundActivated) != 0;
    if (player) {
        if (on)
            player->play();
        else
            player->stop();
    }
    playingElectrical = on;
    setSoundButtonImage(on);
    defaults.setInteger(SettingsKey::soundActivated, on ? 1 : 0);
}

void MainViewController::switchElectricSound() {
    auto& defaults = kit::UserDefaults::standard();
    // The state, the button image and the stored flag all flip even when no player exists, so the
    // three stay in agreement.
    if (playingElectrical) {
        if (player) player->stop();
        playingElectrical = false;
        setSoundButtonImage(false);
        defaults.setInteger(SettingsKey::soundActivated, 0);
    } else {
        if (player) player->play();
        playingElectrical = true;
        setSoundButtonImage(true);
        defaults.setInteger(SettingsKey::soundActivated, 1);
    }
}

// ---- navigation ----

void MainViewController::actionShowRecordsScreen() {
    kit::log("Button see records pressed");
    // The segue identifier must match the one defined for the history screen.
    performSegue("show_historyRecords", this);
}

void MainViewController::actionSLS() {
    kit::log("Button SLS pressed");
    checkCameraAccess(kit::CameraAccess::authorizationStatus());
}

void MainViewController::checkCameraAccess(kit::CameraAuthorizationStatus status) {
    switch (status) {
        case kit::CameraAuthorizationStatus::NotDetermined:
            // On first use this only asks for access and logs the answer, so a user who grants it
            // reaches the camera screen on the next tap.
            kit::CameraAccess::requestAccess([](bool granted) {
                kit::log(granted ? "Permission granted, proceed"
                                 : "Permission denied in AVCaptureDevice.requestAccess. Class MainViewController");
            });
            break;
        case kit::CameraAuthorizationStatus::Restricted:
            kit::log("Restricted, device owner must approve");
            showCameraAccessAlert();
            break;
        case kit::CameraAuthorizationStatus::Denied:
            kit::log("Denied, request permission from settings");
            showCameraAccessAlert();
            break;
        case kit::CameraAuthorizationStatus::Authorized:
            kit::log("Authorized, proceed");
            // The camera screen opens only when access is already authorised.
            performSegue("show_SLS", this);
            break;
    }
}

void MainViewController::showCameraAccessAlert() {
    // Where no camera is there at all, the alert says so rather than blame the permission.
    const bool noCamera = kit::CameraAccess::refusedForWantOfCamera();
    auto alert = std::make_shared<kit::AlertController>(
        noCamera ? "No camera" : "Access to the camera",
        noCamera ? "There is no camera to show you human silhouettes around. Start Umbrascope with --camera and a "
                   "video device (/dev/video0) or a video or picture file."
                 : "App permission was not authorized. Please enable camera in Settings to continue, in order to show "
                   "you human silhouettes around.",
        kit::AlertStyle::Alert);
    alert->addAction({"Settings", kit::AlertActionStyle::Default, [](const kit::AlertAction&) {
                          // This button opens the app's page in the system settings.
                          kit::Application::shared().openURL(kit::Application::openSettingsURLString);
                      }});
    alert->addAction({"Cancel", kit::AlertActionStyle::Cancel, nullptr});
    present(alert, true);
}

// ---- tracking, consent, ads ----

void MainViewController::scheduleTrackingRequest() {
    auto weak = kit::weakSelf(this);
    // The request runs after kTrackingDelay and is skipped if the controller has gone by then.
    kit::DispatchQueue::main().asyncAfter(kTrackingDelay, [weak] {
        if (!weak.lock()) return;
        kit::TrackingManager::requestTrackingAuthorization([weak](kit::TrackingAuthorizationStatus status) {
            if (auto self = weak.lock()) self->handleTrackingStatus(status);
        });
    });
}

void MainViewController::handleTrackingStatus(kit::TrackingAuthorizationStatus status) {
    // Consent is requested only when tracking is authorised or still undetermined; restricted,
    // denied and unknown statuses stop here.
    switch (status) {
        case kit::TrackingAuthorizationStatus::NotDetermined:
            kit::log("Not Determined");
            requestConsentUpdate();
            break;
        case kit::TrackingAuthorizationStatus::Restricted:
            kit::log("Restricted");
            break;
        case kit::TrackingAuthorizationStatus::Denied:
            kit::log("Denied");
            break;
        case kit::TrackingAuthorizationStatus::Authorized:
            kit::log("Authorized");
            requestConsentUpdate();
            kit::log(kit::advertisingIdentifier());
            break;
        default:
            kit::log("Unknown");
    }
}

void MainViewController::requestConsentUpdate() {
    kit::ConsentRequestParameters parameters;
    parameters.tagForUnderAgeOfConsent = false;
    auto weak = kit::weakSelf(this);
    kit::ConsentInformation::shared().requestConsentInfoUpdate(parameters, [weak](std::optional<kit::Error> error) {
        // The form is loaded only when the update succeeded and the SDK reports a form as
        // available.
        if (error) return;
        if (kit::ConsentInformation::shared().formStatus() != kit::ConsentFormStatus::Available) return;
        kit::ConsentInformation::loadForm([weak](std::shared_ptr<kit::ConsentForm> form, std::optional<kit::Error> e) {
            if (auto self = weak.lock()) self->loadForm(form, e);
        });
    });
}

void MainViewController::loadForm(std::shared_ptr<kit::ConsentForm> form, std::optional<kit::Error> error) {
    if (error) {
        kit::log("Function loadForm Europe. Error");
        return;
    }
    kit::log("Function loadForm Europe. Presenting the form...");
    // The form is presented only when consent is required and a form was actually returned.
    if (kit::ConsentInformation::shared().consentStatus() != kit::ConsentStatus::Required || !form) return;
    // The form is shown from the main queue, whichever queue the SDK answered on.
    auto weak = kit::weakSelf(this);
    kit::DispatchQueue::main().async([weak, form] {
        auto self = weak.lock();
        if (!self) return;
        form->present(*self, [weak](std::optional<kit::Error>) {
            if (auto s = weak.lock()) s->applyConsentResult();
        });
    });
}

void MainViewController::applyConsentResult() {
    if (kit::ConsentInformation::shared().consentStatus() != kit::ConsentStatus::Obtained) return;
    // Once consent is obtained, the ad request is tagged with the extra "npa" = "1".
    adRequest.registerAdNetworkExtras({{"npa", "1"}});
}

void MainViewController::loadInterstitial() {
    // The configured ad unit is used when one is set; otherwise the default unit is used.
    auto unit = kit::Config::shared().get("interstitial_ad_unit_id", kDefaultInterstitialUnit);
    auto weak = kit::weakSelf(this);
    kit::InterstitialAd::load(
        unit, adRequest, [weak](std::shared_ptr<kit::InterstitialAd> ad, std::optional<kit::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                kit::log("Failed to load interstitial ad with error: " + error->localizedDescription());
                return;
            }
            // The loaded ad is kept, and the controller, passed as a raw pointer, receives its
            // full-screen events.
            self->interstitial = ad;
            if (ad) ad->fullScreenContentDelegate = self.get();
        });
}
