#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Device.h"
#include "kit/ui/Window.h"

namespace kit {

// Interface orientations, as a bit mask.
namespace OrientationMask {
constexpr unsigned Portrait = 1 << 1, PortraitUpsideDown = 1 << 2, LandscapeRight = 1 << 3, LandscapeLeft = 1 << 4;
constexpr unsigned Landscape = LandscapeLeft | LandscapeRight;
constexpr unsigned AllButUpsideDown = Portrait | Landscape;
}  // namespace OrientationMask

// A URL split into its parts (scheme://host:port/path?query#fragment).
struct URLComponents {
    std::string scheme, host, path, query, fragment;
    int port = -1;
    static std::optional<URLComponents> parse(const std::string& url);
};

inline const std::string ActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

struct UserActivity {
    std::string activityType = ActivityTypeBrowsingWeb;
    std::optional<std::string> webpageURL;
};

struct SceneConfiguration {
    std::string name;
    std::string role = "UIWindowSceneSessionRoleApplication";
    std::string delegateClassName;
};

struct SceneSession {
    std::string role = "UIWindowSceneSessionRoleApplication";
    std::string persistentIdentifier = "scene-1";
};

struct ConnectionOptions {
    std::vector<UserActivity> userActivities;
    std::vector<std::string> urlContexts;
};

class Application;
class WindowScene;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application& app) { return true; }
    virtual void didBecomeActive(Application& app) {}
    virtual void willResignActive(Application& app) {}
    virtual void willTerminate(Application& app) {}
    virtual bool continueUserActivity(Application& app, const UserActivity& activity) { return false; }
    virtual SceneConfiguration configurationForConnecting(Application& app, const SceneSession& session) {
        return {"Default Configuration", session.role, ""};
    }
    virtual void didDiscardSceneSessions(Application& app) {}
    virtual unsigned supportedInterfaceOrientations(Application& app, Window* window) {
        return OrientationMask::Portrait;
    }
};

class SceneDelegate {
public:
    virtual ~SceneDelegate() = default;
    virtual void willConnect(WindowScene& scene, const SceneSession& session, const ConnectionOptions& options) {}
    virtual void continueUserActivity(WindowScene& scene, const UserActivity& activity) {}
    virtual void sceneDidBecomeActive(WindowScene& scene) {}
};

// The scene delegate classes by name (the scene manifest names them).
class SceneDelegateRegistry {
public:
    using Factory = std::function<std::shared_ptr<SceneDelegate>()>;
    static SceneDelegateRegistry& shared();
    bool add(const std::string& name, Factory f);
    std::shared_ptr<SceneDelegate> make(const std::string& name) const;

private:
    std::map<std::string, Factory> m_factories;
};

#define KIT_REGISTER_SCENE_DELEGATE(Class)                                                       \
    static const bool kit_registered_scene_##Class = ::kit::SceneDelegateRegistry::shared().add( \
        #Class, [] { return std::static_pointer_cast<::kit::SceneDelegate>(std::make_shared<Class>()); })

class WindowScene {
public:
    explicit WindowScene(SceneSession session) : m_session(std::move(session)) {}
    const SceneSession& session() const { return m_session; }
    std::shared_ptr<SceneDelegate> delegate;
    SceneConfiguration configuration;
    std::vector<std::shared_ptr<Window>>& windows() { return m_windows; }
    void addWindow(std::shared_ptr<Window> w) { m_windows.push_back(std::move(w)); }

private:
    SceneSession m_session;
    std::vector<std::shared_ptr<Window>> m_windows;
};

// The running application: its delegate, scenes and windows, badge, link opening.
class Application {
public:
    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }
    // Launch: creates the delegate's launch, connects the scene (named by the manifest), and makes
    // the application active. Returns what didFinishLaunching returned.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate);
    void becomeActive();
    void resignActive();
    void terminate();
    bool isActive() const { return m_active; }
    // How many times the application has become active: what happens while it is away can be
    // told from what happened in an earlier absence.
    std::uint64_t activations() const { return m_activations; }

    // Delivers a link to the running scene (as the platform does while a scene manifest is in force).
    void openUserActivity(const UserActivity& activity);
    // Delivers a link to the application object itself.
    bool continueUserActivityOnApplication(const UserActivity& activity);

    std::vector<Window*> windows() const;
    Window* keyWindow() const { return m_keyWindow; }
    void setKeyWindow(Window* w) { m_keyWindow = w; }
    // Windows shown outside a scene (tests, tools) are listed too while they live.
    void registerWindow(const std::shared_ptr<Window>& w);
    WindowScene* scene() const { return m_scene.get(); }
    int applicationIconBadgeNumber = 0;
    // While set, the device does not dim or lock (the window host keeps the screen saver off).
    bool idleTimerDisabled = false;

    // The orientations the delegate allows for the key window now.
    unsigned supportedOrientations();
    // Turns the device (always possible: it is how the device is held); the interface follows when
    // the screen on top allows it. True when the interface now shows upright for the device.
    bool setDeviceOrientation(Orientation o);
    Orientation deviceOrientation() const;
    Orientation interfaceOrientation() const;
    // Brings the interface in line with the device where the orientations allowed now permit it,
    // and out of an orientation no longer allowed (to portrait, or the first one allowed). Runs
    // after every push, pop, presentation and dismissal, and after the device turns.
    void attemptRotationToDeviceOrientation();

    // Opening links outside the program (settings page, store, mail, web).
    static inline const std::string openSettingsURLString = "app-settings:";
    // Opening the settings address shows the program's privacy page over the top screen. Any
    // other link goes to the desktop ("xdg-open URL", no shell; the child is reaped off the main
    // thread) or, when the "handoff" setting is "record" (the default headless and in tests),
    // writes "Opening link: URL" and starts nothing. The completion runs on the main queue with
    // the real outcome: the desktop program's exit status 0, or a link that could be opened.
    void openURL(const std::string& url, std::function<void(bool)> completion = nullptr);
    // True for http, https, file and mailto links, the settings page, or (handing off to the
    // desktop) a scheme the desktop has a handler for.
    bool canOpenURL(const std::string& url);
    // True when links go to the desktop rather than being recorded.
    bool handsOffToDesktop() const;
    // The window host makes the desktop the hand-off when the "handoff" setting says nothing.
    static void setDesktopHandoffByDefault(bool desktop);
    const std::vector<std::string>& openedURLs() const { return m_opened; }

    // Forgets everything (tests).
    void reset();

private:
    void followDevice();
    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::unique_ptr<WindowScene> m_scene;
    Window* m_keyWindow = nullptr;
    bool m_active = false;
    std::uint64_t m_activations = 0;
    std::vector<std::string> m_opened;
    std::vector<std::weak_ptr<Window>> m_extraWindows;
    std::map<std::string, bool> m_schemeHandlers;
};

// Runs args[0] (looked up on PATH, no shell) with the rest as its arguments, waits for it and
// returns its exit status, or -1 when it could not start or did not exit. Standard input and
// error are /dev/null; standard output goes to `output` (its first 4 KB) or /dev/null.
int runChildProcess(const std::vector<std::string>& args, std::string* output = nullptr);
// The same with `input` (when given) as its standard input.
int runChildProcess(const std::vector<std::string>& args, std::string* output, const std::string* input);

}  // namespace kit
