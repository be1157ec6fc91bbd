#pragma once
#include <memory>
#include <string>

#include "emf/MagneticFieldEngine.h"
#include "emf/MotionTesterViewController.h"

// The magnetic-field engine: samples the calibrated field 60 times a second on the main run
// loop and keeps the magnitude and its three components for the meter to read. Made in code
// and used as an object; it has no screen of its own.
class MagnetoViewController : public MotionTesterViewController {
public:
    // An idle engine: nothing runs until functionEntryPointMagnetoVC.
    static std::shared_ptr<MagnetoViewController> create();
    MagnetoViewController();
    std::string className() const override { return "MagnetoViewController"; }

    std::string sayHello() const;
    void functionEntryPointMagnetoVC();
    void pullMotionAdditions() override;
    float updateMotionViews2() override;

    double getMagnitude() const { return m_magnitudeProp; }
    double getMagnitudeX() const { return m_magnitudePropX; }
    double getMagnitudeY() const { return m_magnitudePropY; }
    double getMagnitudeZ() const { return m_magnitudePropZ; }

    // Lets the platform show its compass calibration whenever it needs one.
    bool shouldDisplayHeadingCalibration(kit::LocationManager&) override;

private:
    double m_magnitudeProp = 0;
    double m_magnitudePropX = 0;
    double m_magnitudePropY = 0;
    double m_magnitudePropZ = 0;
};
