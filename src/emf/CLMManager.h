#pragma once
#include <memory>

#include "kit/sensors/LocationManager.h"
#include "kit/sensors/MotionManager.h"

// The one owner of the motion manager and the location manager, shared by every engine.
// Main thread only.
class CLMManager {
public:
    static CLMManager& sharedManager();

    // Made on first access and kept for the life of the process.
    std::shared_ptr<kit::MotionManager> motionManager();
    std::shared_ptr<kit::LocationManager> locationManager();

    CLMManager(const CLMManager&) = delete;
    CLMManager& operator=(const CLMManager&) = delete;

private:
    CLMManager() = default;
    std::shared_ptr<kit::MotionManager> m_motionManager;
    std::shared_ptr<kit::LocationManager> m_locationManager;
};
