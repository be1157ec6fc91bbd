#pragma once
#include <memory>

#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/sensors/LocationManager.h"
#include "kit/sensors/MotionManager.h"
#include "kit/ui/ViewController.h"

// The sampling base of the magnetic-field engine: starts and stops the shared motion and
// heading services and runs the 60 Hz sampling timer on the main run loop. Subclasses take the
// samples (updateMotionViews2) and start what they need (pullMotionAdditions). A view controller
// by descent, but used as a plain object: its view is never loaded.
class MotionTesterViewController : public kit::ViewController, public kit::LocationManagerDelegate {
public:
    static constexpr double kSamplingInterval = 1.0 / 60;

    ~MotionTesterViewController() override;
    std::string className() const override { return "MotionTesterViewController"; }

    static double degreesToRadians(double degrees);

    // Taken from CLMManager on first access and kept; the first access to the location manager
    // makes this object its delegate.
    std::shared_ptr<kit::MotionManager> motionManager();
    std::shared_ptr<kit::LocationManager> locationManager();

    // Start-up: settings, then pull sampling.
    void functionEntryPoint();
    void pullMotion();
    virtual void pullMotionAdditions() {}
    void timerMotion(kit::Timer& timer);
    // One sample; returns the new magnitude.
    virtual float updateMotionViews2() { return 0; }
    // Stops the shared services (for every engine) and this object's timers.
    void stopMotion();

    // Backed by the setting "samplingFrequency": while the field is 0 a read takes the stored
    // value (1.0 when there is none, not stored); once it holds a value a read stores it.
    double samplingFrequency();
    void setSamplingFrequency(double value);
    bool pushTracking() const { return m_pushTracking; }
    bool isSampling() const { return m_updateViewsTimer && m_updateViewsTimer->isValid(); }

protected:
    MotionTesterViewController() = default;

    kit::UserDefaults* m_defaults = nullptr;
    bool m_pushTracking = false;
    double m_samplingFrequency = 0;
    std::shared_ptr<kit::MotionManager> m_motionManager;
    std::shared_ptr<kit::LocationManager> m_locationManager;
    std::shared_ptr<kit::Timer> m_updateViewsTimer;
    std::shared_ptr<kit::Timer> m_motionTimer;
    std::shared_ptr<kit::Timer> m_sampleMotionTimer;
};
