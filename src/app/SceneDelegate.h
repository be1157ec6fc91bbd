#pragma once
#include <memory>
#include <string>

#include "kit/ui/Application.h"

namespace kit {
class TabBarController;
class ViewController;
}  // namespace kit

// The window scene's delegate: creates the window from the phone or tablet interface file, and
// routes every web link that reaches the running scene to the talker tab.
class SceneDelegate : public kit::SceneDelegate, public std::enable_shared_from_this<SceneDelegate> {
public:
    void willConnect(kit::WindowScene& scene, const kit::SceneSession& session,
                     const kit::ConnectionOptions& options) override;
    void continueUserActivity(kit::WindowScene& scene, const kit::UserActivity& activity) override;

    virtual void routeDeepLink(const std::string& url);
    virtual void selectTalkerTab();
    virtual kit::TabBarController* findTabBarController(kit::ViewController* vc);

    std::shared_ptr<kit::Window> window;
};
