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

    // The records store container "DbData", created and loaded on first use. A file at the
    // store's place that is not a store is set aside, kept, with a console line each and an
    // alert naming where it went, and a new store is made. A store that cannot be loaded (the
    // disk is full, permissions, a read-only file system, a file that cannot be set aside) is no
    // reason to stop: the console line is written, the screen that asked for the store shows an
    // alert, the store stays as it was and the view context has no store (fetches and saves
    // fail); the next screen that asks loads it again. Only a data model that cannot be loaded (a
    // file of the program's own) stops the program.
    kit::PersistentContainer& persistentContainer();
    // Saves the view context's changes (a fatal stop when that fails, but for a full disk: then
    // the console line, and the store stays as it was).
    void saveContext();
    // The alert of a store the full disk keeps from loading.
    static inline const char* const kDiskFullTitle = "The disk is full";
    // The alert of a store that cannot be opened or made for another reason.
    static inline const char* const kStoreUnusableTitle = "The records store cannot be opened";
    // The alert of files at the store's place that were no part of a store and were set aside.
    static inline const char* const kStoreSetAsideTitle = "A file of the records store was set aside";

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
    void loadStore();
    std::unique_ptr<kit::PersistentContainer> m_container;
};
