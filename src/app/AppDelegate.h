#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/Application.h"

namespace kit {
class PersistentContainer;
class ViewController;
}  // namespace kit

// Screens that allow landscape while they are on top.
class Rotatable {
public:
    virtual ~Rotatable() = default;
    virtual void rotatableMarker() {}
};

// The application delegate: launch sequence, the records store, scene configuration, the
// orientation rule, links that reach the application object and the two feedback alerts.
class AppDelegate : public kit::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();
    ~AppDelegate() override;

    // The shared delegate of the running application (null before launch).
    static AppDelegate* shared();

    bool didFinishLaunching(kit::Application& app) override;
    void willTerminate(kit::Application& app) override;
    bool continueUserActivity(kit::Application& app, const kit::UserActivity& activity) override;
    kit::SceneConfiguration configurationForConnecting(kit::Application& app,
                                                       const kit::SceneSession& session) override;
    void didDiscardSceneSessions(kit::Application& app) override {}
    unsigned supportedInterfaceOrientations(kit::Application& app, kit::Window* window) override;

    // The records store container "DbData", created and loaded on first use (a fatal stop when
    // its store cannot be loaded).
    kit::PersistentContainer& persistentContainer();
    void saveContext();

    std::string idfa;
    bool comingFromAIScreen = false;

    void showRatingPrompt();
    void showFeedbackAlert();
    void showCustomerServiceAlert();
    void showUniversalLinkAlert(const std::string& url);
    static kit::ViewController* topMostViewController(kit::ViewController* vc);
    // The top-most screen of the orientation rule (none when the search ends without one).
    static kit::ViewController* orientationTopMost(kit::ViewController* root);

private:
    std::unique_ptr<kit::PersistentContainer> m_container;
};
