#include "emf/MotionTesterViewController.h"

#include <fmt/format.h>

#include <cfloat>
#include <climits>
#include <cmath>

#include "emf/CLMManager.h"
#include "emf/MagneticFieldEngine.h"
#include "kit/core/Console.h"
#include "kit/core/WeakSelf.h"
#include "ui/SettingsKeys.h"

namespace {

// Integer part of a double for "%i"-style console lines: NaN gives 0, values beyond int's range
// give its bounds (a plain conversion would be undefined).
int integerPart(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// A stored number as single precision, as the setting is a float (out-of-range values become
// infinities instead of an undefined conversion).
double asFloat(double v) {
    if (std::isnan(v)) return v;
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

}  // namespace

MotionTesterViewController::~MotionTesterViewController() = default;

double MotionTesterViewController::degreesToRadians(double degrees) {
    return MagneticFieldEngine::degreesToRadians(degrees);
}

std::shared_ptr<kit::MotionManager> MotionTesterViewController::motionManager() {
    if (!m_motionManager) m_motionManager = CLMManager::sharedManager().motionManager();
    return m_motionManager;
}

std::shared_ptr<kit::LocationManager> MotionTesterViewController::locationManager() {
    if (!m_locationManager) {
        m_locationManager = CLMManager::sharedManager().locationManager();
        m_locationManager->setDelegate(std::weak_ptr<kit::LocationManagerDelegate>(kit::weakSelf(this)));
    }
    return m_locationManager;
}

void MotionTesterViewController::functionEntryPoint() {
    kit::log("MotionTesterViewController. functionEntryPoint: starting the motion sampling");
    m_defaults = &kit::UserDefaults::standard();
    if (m_defaults->has(SettingsKey::pushTracking)) {
        m_pushTracking = m_defaults->boolean(SettingsKey::pushTracking);
    } else {
        m_pushTracking = false;
        m_defaults->setBool(SettingsKey::pushTracking, false);
    }
    kit::log(fmt::format("self.pushTracking {}", m_pushTracking ? 1 : 0));
    // Only pull sampling exists; a stored true (which nothing in the program writes) samples
    // the same way.
    pullMotion();
}

void MotionTesterViewController::pullMotion() {
    kit::log("************* TEST pullMotion ****************");
    kit::log("pullMotion");
    kit::log(fmt::format("samplingFreq {:.6f}", samplingFrequency()));
    kit::log(fmt::format("samples per second {}", integerPart(1 / samplingFrequency())));

    // A second start of the same engine replaces its timer rather than leaving one running
    // that nothing can stop.
    if (m_updateViewsTimer) m_updateViewsTimer->invalidate();
    auto self = std::static_pointer_cast<MotionTesterViewController>(shared_from_this());
    // The timer holds the engine until it is invalidated.
    m_updateViewsTimer =
        kit::Timer::scheduled(kSamplingInterval, true, [self](kit::Timer& timer) { self->timerMotion(timer); });
    pullMotionAdditions();
}

void MotionTesterViewController::timerMotion(kit::Timer&) {
    updateMotionViews2();
}

void MotionTesterViewController::stopMotion() {
    kit::log("stopMotion");
    auto motion = motionManager();
    motion->stopDeviceMotionUpdates();
    motion->stopAccelerometerUpdates();
    motion->stopGyroUpdates();
    motion->stopMagnetometerUpdates();
    locationManager()->stopUpdatingHeading();
    for (auto* timer : {&m_motionTimer, &m_updateViewsTimer, &m_sampleMotionTimer}) {
        if (*timer) (*timer)->invalidate();
        timer->reset();
    }
}

double MotionTesterViewController::samplingFrequency() {
    auto& defaults = m_defaults ? *m_defaults : kit::UserDefaults::standard();
    if (m_samplingFrequency == 0) {
        m_samplingFrequency = 1.0;
        if (defaults.has(SettingsKey::samplingFrequency)) {
            const double stored = defaults.doubleValue(SettingsKey::samplingFrequency);
            const double value = asFloat(stored);
            // Out of a float's range, or so small that a second holds more samples than an int
            // counts (0 included): the stored value is replaced by the default at the next read.
            if (std::isfinite(value) && value != 0 && std::fabs(1 / value) < static_cast<double>(INT_MAX))
                m_samplingFrequency = value;
            else
                kit::log(fmt::format("The setting samplingFrequency ({}) is out of range; 1.0 is used", stored));
        }
    } else {
        defaults.setDouble(SettingsKey::samplingFrequency, asFloat(m_samplingFrequency));
    }
    return m_samplingFrequency;
}

void MotionTesterViewController::setSamplingFrequency(double value) {
    m_samplingFrequency = value;
    auto& defaults = m_defaults ? *m_defaults : kit::UserDefaults::standard();
    defaults.setDouble(SettingsKey::samplingFrequency, asFloat(value));
}
