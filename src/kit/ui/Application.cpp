/*
 * Runs the application's lifecycle and its links to the desktop. Application::shared builds one
 * process-wide object, hooks it into process reset and installs the permission prompt. launch
 * drives the delegate, picks the scene delegate class from the delegate or the scene manifest,
 * builds it through SceneDelegateRegistry and becomes active. Device turns flow through
 * attemptRotationToDeviceOrientation and followDevice, which refresh every known window. Opening
 * links either only records them or, when handing off to the desktop, checks scheme handlers with
 * xdg-mime and opens them with xdg-open through runChildProcess.
 */
#include "kit/ui/Application.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Files.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Paths.h"
#include "kit/core/ProcessState.h"
#include "kit/core/Value.h"
#include "kit/services/PermissionStore.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/PrivacySettingsViewController.h"

namespace kit {

std::optional<URLComponents> URLComponents::parse(const std::string& url) {
    URLComponents c;
    auto colon = url.find(':');
    // A URL with no colon, or with an empty scheme, is rejected.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    c.scheme = url.substr(0, colon);
    for (char ch : c.scheme)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return std::nullopt;
    // Spaces, control characters and DEL anywhere in the URL reject it.
    for (unsigned char ch : url)
        if (ch <= 0x20 || ch == 0x7f) return std::nullopt;
    std::string rest = url.substr(colon + 1);
    // The fragment is cut off before the query, so a '?' inside the fragment stays part of it.
    if (auto h = rest.find('#'); h != std::string::npos) {
        c.fragment = rest.substr(h + 1);
        rest = rest.substr(0, h);
    }
    if (auto q = rest.find('?'); q != std::string::npos) {
        c.query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    if (rest.rfind("//", 0) == 0) {
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string authority = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash);
        if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
        // A colon counts as a port separator only when the authority has no ']'. A port that stoi
        // cannot read, or one out of int range, rejects the whole URL.
        if (auto pc = authority.rfind(':'); pc != std::string::npos && authority.find(']') == std::string::npos) {
            try {
                c.port = std::stoi(authority.substr(pc + 1));
            } catch (...) {
                return std::nullopt;
            }
            authority = authority.substr(0, pc);
        }
        c.host = authority;
    }
    c.path = rest;
    return c;
}

SceneDelegateRegistry& SceneDelegateRegistry::shared() {
    // Allocated once and never destroyed, so it stays usable while the process exits.
    static auto* r = new SceneDelegateRegistry();
    return *r;
}

bool SceneDelegateRegistry::add(const std::string& name, Factory f) {
    // Registering a name again replaces its factory; the result is always true.
    m_factories[name] = std::move(f);
    return true;
}

std::shared_ptr<SceneDelegate> SceneDelegateRegistry::make(const std::string& name) const {
    auto it = m_factories.find(name);
    // An unknown name gives nullptr, and the caller logs it.
    return it == m_factories.end() ? nullptr : it->second();
}

namespace {

// The system's permission prompt: an alert over the top screen of the key window.
void installPermissionPrompt() {
    // The prompt is shown on the main queue whatever thread asked, and `answer` gets exactly one
    // call: false with no screen to show on, otherwise the chosen button's value.
    PermissionStore::shared().setPrompter([](PermissionKind kind, std::function<void(bool)> answer) {
        DispatchQueue::main().async([kind, answer = std::move(answer)] {
            Window* window = Application::shared().keyWindow();
            ViewController* top = window ? window->rootViewController().get() : nullptr;
            while (top && top->presentedViewController()) top = top->presentedViewController();
            if (!top) {
                log("Permissions: no screen to ask on; the request is refused");
                answer(false);
                return;
            }
            auto alert = std::make_shared<AlertController>(PermissionStore::promptTitle(kind),
                                                           PermissionStore::promptMessage(kind), AlertStyle::Alert);
            alert->addAction(
                {"Don't Allow", AlertActionStyle::Cancel, [answer](const AlertAction&) { answer(false); }});
            alert->addAction({"OK", AlertActionStyle::Default, [answer](const AlertAction&) { answer(true); }});
            top->present(alert, true);
        });
    });
}

}  // namespace

Application& Application::shared() {
    // C++ runs this lambda once, even with concurrent first calls, so reset and the prompter are
    // registered once.
    static auto* app = [] {
        auto* a = new Application();  // lives for the whole process
        registerProcessReset([a] { a->reset(); });
        installPermissionPrompt();
        return a;
    }();
    return *app;
}

// The scene manifest: which delegate class serves each configuration name.
static std::string delegateClassFor(const std::string& configurationName) {
    // Manifest lookups give "" for every failure: no resource, unreadable or missing file, bad
    // JSON or no matching configuration.
    auto path = Paths::resource("SceneManifest", "json");
    if (!path) return "";
    // Files larger than 1 MiB are not read.
    auto text = readRegularFile(*path, std::size_t{1} << 20);
    // A successful read with no value means the file does not exist; an error carries its own
    // description.
    if (!text || !text->has_value()) {
        log("The scene manifest " + (text ? path->string() + " does not exist" : text.error().description));
        return "";
    }
    auto v = Value::fromJson(**text);
    if (!v || !v->isDictionary()) return "";
    auto& d = v->asDictionary();
    auto it = d.find("configurations");
    if (it == d.end() || !it->second.isArray()) return "";
    for (auto& c : it->second.asArray()) {
        if (!c.isDictionary()) continue;
        auto& cd = c.asDictionary();
        auto n = cd.find("name");
        auto cls = cd.find("delegateClass");
        // Only entries whose "name" and "delegateClass" are both strings count; the first matching
        // name wins.
        if (n != cd.end() && cls != cd.end() && n->second.isString() && n->second.asString() == configurationName &&
            cls->second.isString())
            return cls->second.asString();
    }
    return "";
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate) {
    m_delegate = std::move(delegate);
    // With no delegate nothing else runs, and launch reports failure.
    if (!m_delegate) return false;
    bool ok = m_delegate->didFinishLaunching(*this);
    SceneSession session;
    auto config = m_delegate->configurationForConnecting(*this, session);
    // A delegate class chosen by the delegate takes precedence over the manifest.
    if (config.delegateClassName.empty()) config.delegateClassName = delegateClassFor(config.name);
    m_scene = std::make_unique<WindowScene>(session);
    m_scene->configuration = config;
    m_scene->delegate = SceneDelegateRegistry::shared().make(config.delegateClassName);
    // A missing scene delegate is only logged; the launch still becomes active and returns
    // didFinishLaunching's result.
    if (!m_scene->delegate)
        log("The scene manifest names no delegate class for the configuration \"" + config.name + "\"");
    else
        m_scene->delegate->willConnect(*m_scene, session, ConnectionOptions{});
    becomeActive();
    return ok;
}

void Application::becomeActive() {
    // Repeated calls do nothing, so the delegates and observers hear of each activation once.
    if (m_active) return;
    m_active = true;
    ++m_activations;
    if (m_delegate) m_delegate->didBecomeActive(*this);
    if (m_scene && m_scene->delegate) m_scene->delegate->sceneDidBecomeActive(*m_scene);
    NotificationCenter::defaultCenter().post(ApplicationDidBecomeActiveNotification, this);
}

void Application::resignActive() {
    if (!m_active) return;
    m_active = false;
    if (m_delegate) m_delegate->willResignActive(*this);
    // Resigning also posts the background notification, so observers of either one run.
    NotificationCenter::defaultCenter().post(ApplicationWillResignActiveNotification, this);
    NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification, this);
}

void Application::terminate() {
    if (m_delegate) m_delegate->willTerminate(*this);
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification, this);
}

void Application::openUserActivity(const UserActivity& activity) {
    if (m_scene && m_scene->delegate) m_scene->delegate->continueUserActivity(*m_scene, activity);
}

bool Application::continueUserActivityOnApplication(const UserActivity& activity) {
    return m_delegate && m_delegate->continueUserActivity(*this, activity);
}

std::vector<Window*> Application::windows() const {
    std::vector<Window*> out;
    if (m_scene)
        for (auto& w : m_scene->windows()) out.push_back(w.get());
    for (auto& weak : m_extraWindows)
        if (auto w = weak.lock(); w && std::find(out.begin(), out.end(), w.get()) == out.end()) out.push_back(w.get());
    return out;
}

void Application::registerWindow(const std::shared_ptr<Window>& w) {
    // Expired entries are pruned on each registration, and a window already listed is not added
    // twice.
    m_extraWindows.erase(
        std::remove_if(m_extraWindows.begin(), m_extraWindows.end(), [](auto& x) { return x.expired(); }),
        m_extraWindows.end());
    for (auto& x : m_extraWindows)
        if (x.lock() == w) return;
    m_extraWindows.push_back(w);
}

unsigned Application::supportedOrientations() {
    // Without a delegate only portrait is allowed.
    if (!m_delegate) return OrientationMask::Portrait;
    return m_delegate->supportedInterfaceOrientations(*this, m_keyWindow);
}

namespace {
unsigned maskOf(Orientation interface) {
    switch (interface) {
        case Orientation::Portrait:
            return OrientationMask::Portrait;
        case Orientation::PortraitUpsideDown:
            return OrientationMask::PortraitUpsideDown;
        case Orientation::LandscapeLeft:
            return OrientationMask::LandscapeLeft;
        case Orientation::LandscapeRight:
            return OrientationMask::LandscapeRight;
    }
    // Reached only for a value outside the enum; it falls back to portrait.
    return OrientationMask::Portrait;
}
}  // namespace

bool Application::setDeviceOrientation(Orientation o) {
    Device::current().orientation = o;
    attemptRotationToDeviceOrientation();
    // True when the interface followed the device; false when the supported orientations kept it
    // elsewhere.
    return Device::current().interfaceOrientation == interfaceOrientationFor(o);
}

Orientation Application::deviceOrientation() const {
    return Device::current().orientation;
}

Orientation Application::interfaceOrientation() const {
    return Device::current().interfaceOrientation;
}

void Application::attemptRotationToDeviceOrientation() {
    // A screen that turns the device while the window follows an earlier turn (a view loading
    // during the layout) gets its turn once the first one is done.
    static bool busy = false, again = false;
    // A turn asked for while one is in progress is noted and run after it, rather than nested
    // inside it.
    if (busy) {
        again = true;
        return;
    }
    busy = true;
    do {
        again = false;
        followDevice();
    } while (again);
    busy = false;
}

void Application::followDevice() {
    auto& d = Device::current();
    unsigned mask = supportedOrientations();
    Orientation wanted = interfaceOrientationFor(d.orientation);
    Orientation next = d.interfaceOrientation;
    // The wanted orientation wins when it is supported; otherwise the current one stays if
    // supported; otherwise the first supported in the order portrait, landscape left, landscape
    // right, upside down. Example: mask landscape left plus right, device and interface portrait,
    // gives landscape left.
    if (mask & maskOf(wanted)) {
        next = wanted;
    } else if (!(mask & maskOf(next))) {
        next = Orientation::Portrait;
        for (Orientation o : {Orientation::Portrait, Orientation::LandscapeLeft, Orientation::LandscapeRight,
                              Orientation::PortraitUpsideDown})
            if (mask & maskOf(o)) {
                next = o;
                break;
            }
    }
    // Windows are refreshed only when the interface orientation actually changes.
    if (next == d.interfaceOrientation) return;
    d.interfaceOrientation = next;
    for (auto* w : windows()) w->updateToScreen();
}

namespace {

bool g_desktopByDefault = false;

std::string lowerScheme(const std::string& url) {
    auto parsed = URLComponents::parse(url);
    // An unparseable URL gives an empty scheme.
    if (!parsed) return {};
    std::string scheme = parsed->scheme;
    for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return scheme;
}

}  // namespace

int runChildProcess(const std::vector<std::string>& args, std::string* output) {
    return runChildProcess(args, output, nullptr);
}

int runChildProcess(const std::vector<std::string>& args, std::string* output, const std::string* input) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    // posix_spawn takes non-const pointers, but the child gets its own copy of the strings, so
    // args is not changed.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The input goes through an anonymous file, not a pipe: a program that does not read it
    // neither blocks us nor gets us a SIGPIPE.
    int inputFd = -1;
    if (input) {
        inputFd = memfd_create("child-input", MFD_CLOEXEC);
        if (inputFd < 0) return -1;
        size_t done = 0;
        while (done < input->size()) {
            ssize_t n = write(inputFd, input->data() + done, input->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(inputFd);
                return -1;
            }
            done += static_cast<size_t>(n);
        }
        // The child shares this file offset through dup2, so rewinding lets it read the input from
        // the start.
        lseek(inputFd, 0, SEEK_SET);
    }
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // With no output wanted, or if the pipe cannot be made, the child's stdout goes to /dev/null;
    // stderr always does.
    if (output && pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (inputFd >= 0) close(inputFd);
    // The parent's write end must close so the read loop sees end-of-file once the child is done.
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    if (rc != 0) {
        if (pipeFds[0] >= 0) close(pipeFds[0]);
        return -1;
    }
    if (pipeFds[0] >= 0) {
        char buf[512];
        ssize_t n;
        // Reading goes on until end-of-file so the child never blocks on a full pipe, but
        // appending stops once 4096 bytes are held, so one last chunk can go past that by up to
        // 511 bytes.
        while ((n = read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && output->size() < 4096) output->append(buf, static_cast<size_t>(n));
        close(pipeFds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // The child's exit code, or -1 for a spawn failure, a wait failure or death by signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Application::setDesktopHandoffByDefault(bool desktop) {
    g_desktopByDefault = desktop;
}

bool Application::handsOffToDesktop() const {
    // The "handoff" setting overrides the default: "desktop" hands off, "record" only records,
    // anything else uses the default.
    auto mode = Config::shared().get("handoff");
    if (mode == "desktop") return true;
    if (mode == "record") return false;
    return g_desktopByDefault;
}

bool Application::canOpenURL(const std::string& url) {
    if (url == openSettingsURLString) return true;
    auto scheme = lowerScheme(url);
    if (scheme.empty()) return false;
    // These schemes are accepted without asking the desktop.
    if (scheme == "http" || scheme == "https" || scheme == "file" || scheme == "mailto") return true;
    if (!handsOffToDesktop()) return false;
    // Each scheme's xdg-mime answer is cached until reset, so a query runs at most once per
    // scheme.
    if (auto found = m_schemeHandlers.find(scheme); found != m_schemeHandlers.end()) return found->second;
    std::string handler;
    // A scheme counts as handled only when xdg-mime exits 0 and prints something other than
    // whitespace.
    bool known = runChildProcess({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme}, &handler) == 0 &&
                 handler.find_first_not_of(" \t\r\n") != std::string::npos;
    m_schemeHandlers[scheme] = known;
    return known;
}

void Application::openURL(const std::string& url, std::function<void(bool)> completion) {
    // The settings address is the program's own: it shows the privacy page over the top screen
    // and always succeeds, at once.
    if (url == openSettingsURLString) {
        m_opened.push_back(url);
        log("Opening link: " + url);
        ViewController* top = m_keyWindow ? m_keyWindow->rootViewController().get() : nullptr;
        while (top && top->presentedViewController()) top = top->presentedViewController();
        // The privacy page is not stacked on top of itself when it is already the top screen.
        if (top && !dynamic_cast<PrivacySettingsViewController*>(top))
            top->present(std::make_shared<PrivacySettingsViewController>(), true);
        if (completion) completion(true);
        return;
    }
    // Apart from the settings address, completion always runs later on the main queue, never
    // inside openURL.
    auto report = [completion = std::move(completion)](bool ok) {
        if (completion) DispatchQueue::main().async([completion, ok] { completion(ok); });
    };
    // When not handing off, the link is recorded and logged, and completion gets whether it could
    // have been opened.
    if (!handsOffToDesktop()) {
        m_opened.push_back(url);
        log("Opening link: " + url);
        report(canOpenURL(url));
        return;
    }
    if (!canOpenURL(url)) {
        report(false);
        return;
    }
    m_opened.push_back(url);
    log("Opening link: " + url);
    // xdg-open runs on a utility queue so waiting for it does not block the caller; success is its
    // exit code 0.
    DispatchQueue::global(QoS::Utility).async([url, report] { report(runChildProcess({"xdg-open", url}) == 0); });
}

void Application::reset() {
    // The scene is dropped before the delegate, so the scene delegate goes before the application
    // delegate.
    m_scene.reset();
    m_delegate.reset();
    m_keyWindow = nullptr;
    m_active = false;
    m_opened.clear();
    m_schemeHandlers.clear();
    m_extraWindows.clear();
    applicationIconBadgeNumber = 0;
    idleTimerDisabled = false;
}

}  // namespace kit
