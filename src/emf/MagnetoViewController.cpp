/*
 * Wraps the engine's arithmetic in a motion-tester controller. pullMotionAdditions starts the
 * heading, magnetometer and device-motion services. Each updateMotionViews2 call reads the latest
 * device motion, runs MagneticFieldEngine::sample and stores the four outputs that the getters
 * return. The meter reads the results only through those getters.
 */
#include "emf/MagnetoViewController.h"

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "ui/SettingsKeys.h"

std::shared_ptr<MagnetoViewController> MagnetoViewController::create() {
    return std::make_shared<MagnetoViewController>();
}

MagnetoViewController::MagnetoViewController() {
    // Every new engine restarts the console's previous magnitude at 0.6, even though that value is
    // shared with any older engine still alive.
    MagneticFieldEngine::resetPreviousMagnitude();
}

std::string MagnetoViewController::sayHello() const {
    return "Hello from the magnetic-field engine";
}

void MagnetoViewController::functionEntryPointMagnetoVC() {
    functionEntryPoint();
}

void MagnetoViewController::pullMotionAdditions() {
    kit::log("Ejecucion desde MagnetoViewController. Function pullMotionAdditions pullMotionAdditions");
    auto location = locationManager();
    location->desiredAccuracy = kit::kLocationAccuracyBest;
    // A near-zero distance filter and no heading filter ask for every location and heading change.
    location->distanceFilter = 0.0001;
    location->headingFilter = kit::kHeadingFilterNone;
    if (kit::LocationManager::headingAvailable()) location->startUpdatingHeading();
    auto motion = motionManager();
    // The magnetometer starts only on a non-null manager that has one. Device motion, whose
    // calibrated field the sample reads, is started separately below.
    if (motion && motion->isMagnetometerAvailable()) motion->startMagnetometerUpdates();
    if (!motion) {
        kit::log("OOps device Motion is nil");
    } else if (motion->isDeviceMotionAvailable()) {
        motion->startDeviceMotionUpdates(kit::AttitudeReferenceFrame::XMagneticNorthZVertical);
    }
}

float MagnetoViewController::updateMotionViews2() {
    kit::Vector3 field;
    // Until device motion has arrived, field keeps its default value.
    if (auto dm = motionManager()->deviceMotion()) field = dm->magneticField.field;
    (void)locationManager()->heading();  // read as the sampling does; it enters no output

    auto out = MagneticFieldEngine::sample(field, kit::Device::current().idiom);
    m_magnitudeProp = out.magnitude;
    m_magnitudePropX = out.x;
    m_magnitudePropY = out.y;
    m_magnitudePropZ = out.z;

    // The warning light and alarm of the engine's own view: that view is never loaded, so the
    // setting is read and the branch has nothing to show.
    auto beep = m_defaults ? m_defaults->string(SettingsKey::beepActivated) : std::nullopt;
    // A missing setting, or no defaults store at all, counts as beeping on.
    if (!beep || *beep == "1") {
        [[maybe_unused]] bool warning = out.magnitude > 1.6;
    }
    return static_cast<float>(out.magnitude);
}

// Returning true lets the platform show its calibration screen every time it asks.
bool MagnetoViewController::shouldDisplayHeadingCalibration(kit::LocationManager&) {
    kit::log("Function DisplayHeadingCalibration called!!");
    return true;
}
