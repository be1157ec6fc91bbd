/*
 * Application delegate reached through shared(), which points at the latest instance made. At
 * launch it starts ads and services, reads the backend settings from config, hooks the rater
 * prompt and sets the tab bar look. The persistent container is made on first use and its load is
 * retried while it is not loaded. Set-aside files and store errors become a console line and one
 * alert on the topmost screen. On exit pending changes are saved, and the delegate also picks the
 * scene configuration, the allowed orientations, the reply to /test web links and the chained
 * feedback alerts.
 */
#include "app/AppDelegate.h"

#include <fmt/format.h>

#include "info/ApplicationRater.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Fatal.h"
#include "kit/services/AdvertisingIdentifier.h"
#include "kit/services/AppServices.h"
#include "kit/services/BackendClient.h"
#include "kit/services/MobileAds.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/controllers/TabBarController.h"
#include "kit/ui/widgets/TabBar.h"
#include "ui/Helpers.h"
#include "ui/SettingsKeys.h"

namespace {
// Cleared by the destructor only while it still names that instance, so destroying an older
// delegate leaves a newer one reachable.
AppDelegate* g_shared = nullptr;
}

AppDelegate::AppDelegate() : idfa(kit::advertisingIdentifier()) {
    g_shared = this;
}

AppDelegate::~AppDelegate() {
    if (g_shared == this) g_shared = nullptr;
}

AppDelegate* AppDelegate::shared() {
    return g_shared;
}

bool AppDelegate::didFinishLaunching(kit::Application& app) {
    kit::MobileAds::shared().start();
    app.applicationIconBadgeNumber = 0;
    kit::AppServices::configure();
    kit::BackendClient::initialize([](kit::BackendConfiguration& c) {
        auto& config = kit::Config::shared();
        c.applicationId = config.get("backend_application_id");
        c.clientKey = config.get("backend_client_key");
        c.server = config.get("backend_server");
    });
    kit::log("TRAZA 1");
    // shared_from_this needs the delegate to be owned by a std::shared_ptr already; the handler
    // keeps a strong reference to it.
    auto self = shared_from_this();
    ApplicationRater::awakeWithAgreementHandler([self] { self->showRatingPrompt(); },
                                                {SettingsKey::activationCount, SettingsKey::fireNumbers});
    kit::log("TRAZA 2");
    applyTabBarLook();
    kit::TabBarAppearance::shared().unselectedItemTintColor = UIColorFromHexString("FFFFFF");
    return true;
}

void AppDelegate::willTerminate(kit::Application&) {
    saveContext();
}

namespace {

std::string unresolvedError(const char* prefix, const kit::Error& error) {
    // For description "bad" the result is prefix + "bad, {}" with an empty domain, or prefix +
    // "bad, {domain: D}" when the domain is "D".
    return prefix + error.description + ", " + (error.domain.empty() ? "{}" : "{domain: " + error.domain + "}");
}

void presentOnTopMost(const std::shared_ptr<kit::AlertController>& alert) {
    auto* key = kit::Application::shared().keyWindow();
    // With no key window or no root controller the alert is dropped, not queued.
    if (!key || !key->rootViewController()) return;
    auto* top = AppDelegate::topMostViewController(key->rootViewController().get());
    if (top) top->present(alert, true);
}

}  // namespace

kit::PersistentContainer& AppDelegate::persistentContainer() {
    // The first call makes and loads the container; later calls load again only while it is not
    // loaded. Every call returns the same container, loaded or not.
    if (!m_container) {
        m_container = std::make_unique<kit::PersistentContainer>("DbData");
        loadStore();
    } else if (!m_container->isLoaded()) {
        loadStore();  // it could not be had (a full disk, say): it may be now
    }
    return *m_container;
}

void AppDelegate::loadStore() {
    auto* container = m_container.get();
    container->loadPersistentStores([container](std::optional<kit::Error> error) {
        // Files that were no part of a store went aside, kept as they were: each is said, and the
        // alert names where it is.
        std::string message;
        bool storeMade = false;
        for (const auto& aside : container->setAside()) {
            const bool store = aside.file == container->storeURL();
            // True only when the set-aside file is the store itself and the load reported no
            // error.
            storeMade = storeMade || (store && !error);
            kit::log(aside.description() + (store && !error ? " and a new store was made" : ""));
            message += aside.description() + ". ";
        }
        const char* title = kStoreSetAsideTitle;
        if (error) {
            const auto line =
                unresolvedError("class appDelegate. Function lazy var persistentContainer. Unresolved error ", *error);
            // Only store-file errors are survived; any other goes to kit::fatal.
            if (!kit::PersistentContainer::isStoreFileError(*error)) kit::fatal(line);
            kit::log(line);
            const bool full = kit::PersistentContainer::isDiskFull(*error);
            // A full disk and an otherwise unusable store get different titles; set-aside files
            // with no error keep the set-aside title.
            title = full ? kDiskFullTitle : kStoreUnusableTitle;
            message += "Readings and words cannot be stored or listed " +
                       std::string(full ? "until there is room on the disk" : "for now") + " (" + error->description +
                       "). Nothing stored was changed.";
        } else if (message.empty()) {
            // No error and nothing set aside: nothing to tell, so no alert.
            return;
        } else {
            const auto carried = container->carriedRecords();
            // With 1 carried record this reads "A new store was made with the 1 record that could
            // be read."; with 3, "records".
            message += !storeMade     ? std::string("Nothing stored was changed.")
                       : carried == 0 ? std::string("A new, empty store was made.")
                                      : fmt::format("A new store was made with the {} record{} that could be read.",
                                                    carried, carried == 1 ? "" : "s");
        }
        // Shown once the screen that asked (while loading its view) is on the screen.
        auto alert = std::make_shared<kit::AlertController>(title, message, kit::AlertStyle::Alert);
        alert->addAction({"OK", kit::AlertActionStyle::Default, nullptr});
        // Presented later on the main queue, after the asking screen is shown.
        kit::DispatchQueue::main().async([alert] { presentOnTopMost(alert); });
    });
}

void AppDelegate::saveContext() {
    // A store the disk kept from loading holds no changes (every save failed and was undone),
    // and is not loaded again on the way out.
    if (m_container && !m_container->isLoaded()) return;
    // Makes and loads the container here if nothing had asked for it yet.
    auto context = persistentContainer().viewContext();
    if (!context->hasChanges()) return;
    if (auto st = context->save(); !st) {
        const auto line = unresolvedError("appDelegate class - Function SaveContext: Unresolved error ", st.error());
        // Only a full disk is survived; the rollback drops the unsaved changes so the context is
        // not left holding them.
        if (!kit::PersistentContainer::isDiskFull(st.error())) kit::fatal(line);
        kit::log(line);
        context->rollback();
    }
}

kit::SceneConfiguration AppDelegate::configurationForConnecting(kit::Application&, const kit::SceneSession& session) {
    std::string name = "Default Configuration";
    if (kit::Device::current().isPad()) {
        kit::log("IPAD - LOADING IPAD CONFIG - Default Configuration");
        name = "iPad Configuration";
    }
    kit::log("LOADING CONFIG ... - " + name);
    // Keeps the session's role; the third field stays empty.
    return {name, session.role, ""};
}

// Follows a tab bar to its selected controller, a navigation controller to its visible one and any
// other to what it presents, stopping at a controller presenting nothing. Unlike
// topMostViewController, a tab bar with nothing selected gives nullptr, and a navigation
// controller with no visible one is returned itself.
kit::ViewController* AppDelegate::orientationTopMost(kit::ViewController* vc) {
    while (vc) {
        if (auto* tab = dynamic_cast<kit::TabBarController*>(vc)) {
            vc = tab->selectedViewController();
            if (!vc) return nullptr;
        } else if (auto* nav = dynamic_cast<kit::NavigationController*>(vc)) {
            auto* next = nav->visibleViewController();
            if (!next) return nav;
            vc = next;
        } else {
            auto* presented = vc->presentedViewController();
            if (!presented) return vc;
            vc = presented;
        }
    }
    return nullptr;
}

unsigned AppDelegate::supportedInterfaceOrientations(kit::Application&, kit::Window* window) {
    if (!window || !window->rootViewController()) return kit::OrientationMask::Portrait;
    auto* top = orientationTopMost(window->rootViewController().get());
    // Landscape is offered only when the controller found is Rotatable; a null result or any other
    // controller keeps portrait.
    if (top && dynamic_cast<Rotatable*>(top))
        return kit::OrientationMask::Portrait | kit::OrientationMask::LandscapeLeft |
               kit::OrientationMask::LandscapeRight;
    return kit::OrientationMask::Portrait;
}

bool AppDelegate::continueUserActivity(kit::Application&, const kit::UserActivity& activity) {
    if (activity.activityType != kit::ActivityTypeBrowsingWeb) return false;
    if (!activity.webpageURL) return false;
    auto components = kit::URLComponents::parse(*activity.webpageURL);
    if (!components) return false;
    // Only web links whose path is exactly "/test" are taken; any other returns false.
    if (components->path != "/test") return false;
    // Weak, so the alert queued for the main queue is skipped if the delegate is gone by then.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    std::string url = *activity.webpageURL;
    kit::DispatchQueue::main().async([weak, url] {
        if (auto self = weak.lock()) self->showUniversalLinkAlert(url);
    });
    kit::log("components.path");
    return true;
}

void AppDelegate::showUniversalLinkAlert(const std::string& url) {
    auto windows = kit::Application::shared().windows();
    if (windows.empty() || !windows.front()->rootViewController()) return;
    auto alert = std::make_shared<kit::AlertController>("Universal Link Opened", url, kit::AlertStyle::Alert);
    alert->addAction({"OK", kit::AlertActionStyle::Default, nullptr});
    kit::ViewController* top = windows.front()->rootViewController().get();
    while (top->presentedViewController()) top = top->presentedViewController();
    top->present(alert, true);
}

void AppDelegate::showRatingPrompt() {
    kit::log("Begin. Line 1 ApplicationRater awake...");
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    kit::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) self->showFeedbackAlert();
    });
}

kit::ViewController* AppDelegate::topMostViewController(kit::ViewController* vc) {
    if (!vc) return nullptr;
    // A navigation controller with no visible controller yields nullptr through the null check.
    if (auto* nav = dynamic_cast<kit::NavigationController*>(vc))
        return topMostViewController(nav->visibleViewController());
    if (auto* tab = dynamic_cast<kit::TabBarController*>(vc))
        if (auto* sel = tab->selectedViewController()) return topMostViewController(sel);
    if (auto* presented = vc->presentedViewController()) return topMostViewController(presented);
    return vc;
}

void AppDelegate::showFeedbackAlert() {
    auto alert =
        std::make_shared<kit::AlertController>("Feedback", "Are you happy with this app?", kit::AlertStyle::Alert);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // "No" leads on to the customer service alert; "Yes" only logs.
    alert->addAction({"No", kit::AlertActionStyle::Cancel, [weak](const kit::AlertAction&) {
                          kit::log("No Pressed");
                          if (auto self = weak.lock()) self->showCustomerServiceAlert();
                      }});
    alert->addAction({"Yes", kit::AlertActionStyle::Default, [](const kit::AlertAction&) { kit::log("Yes Pressed"); }});
    presentOnTopMost(alert);
}

void AppDelegate::showCustomerServiceAlert() {
    auto alert = std::make_shared<kit::AlertController>(
        "Feedback", "Do you want to send the feedback to the customer service?", kit::AlertStyle::Alert);
    alert->addAction({"No", kit::AlertActionStyle::Cancel, [](const kit::AlertAction&) { logNoPressed(); }});
    // "Yes" has no handler attached.
    alert->addAction({"Yes", kit::AlertActionStyle::Default, nullptr});
    presentOnTopMost(alert);
}
