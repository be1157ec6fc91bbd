/*
 * Creates each sensor manager lazily on first request and hands out that same instance afterwards,
 * from one process-wide owner.
 */
#include "emf/CLMManager.h"

CLMManager& CLMManager::sharedManager() {
    static CLMManager* manager = new CLMManager();  // lives as long as the process
    return *manager;
}

std::shared_ptr<kit::MotionManager> CLMManager::motionManager() {
    if (!m_motionManager) m_motionManager = std::make_shared<kit::MotionManager>();
    return m_motionManager;
}

std::shared_ptr<kit::LocationManager> CLMManager::locationManager() {
    if (!m_locationManager) m_locationManager = kit::LocationManager::make();
    return m_locationManager;
}
