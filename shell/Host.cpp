#include "Host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "WindowHost.h"
#include "app/AppDelegate.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/Application.h"

namespace {
ShotWriter g_shotWriter = nullptr;
WindowHostMain g_windowHost = nullptr;
}  // namespace

void setShotWriter(ShotWriter writer) {
    g_shotWriter = writer;
}
ShotWriter shotWriter() {
    return g_shotWriter;
}
void setWindowHost(WindowHostMain host) {
    g_windowHost = host;
}

std::string hostUsage() {
    return "Usage: umbrascope [options]\n"
           "  --headless              run without a window\n"
           "  --script FILE           run a tour script (implies --headless unless a window host runs it)\n"
           "  --home DIR              keep data and settings under DIR\n"
           "  --device phone|tablet   the device profile (default phone)\n"
           "  --clock system|manual   manual: 'wait' moves a simulated clock instead of sleeping\n"
           "  --locale xx_YY          the device locale (default from LANG, else en_US)\n"
           "  --config FILE           configuration file (default <config dir>/config.json)\n"
           "  --audio null|device     force the null audio sink\n"
           "  --magnetometer iio|sim|replay:FILE\n"
           "  --microphone FILE.wav   a WAV file stands in for the microphone\n"
           "  --camera DEVICE|FILE    camera source\n"
           "  --pose-model FILE       the ghost camera's pose model (ONNX)\n"
           "  --shots DIR             where tour shots go when given as bare names\n";
}

kit::Result<HostOptions> parseHostOptions(int argc, char** argv) {
    HostOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](std::string& out) -> bool {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--headless")
            o.headless = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--script")
            ok = next(o.script);
        else if (a == "--home")
            ok = next(o.home);
        else if (a == "--device")
            ok = next(o.device);
        else if (a == "--clock")
            ok = next(o.clock);
        else if (a == "--locale")
            ok = next(o.locale);
        else if (a == "--config")
            ok = next(o.config);
        else if (a == "--audio")
            ok = next(o.audio);
        else if (a == "--magnetometer")
            ok = next(o.magnetometer);
        else if (a == "--microphone")
            ok = next(o.microphone);
        else if (a == "--camera")
            ok = next(o.camera);
        else if (a == "--pose-model")
            ok = next(o.poseModel);
        else if (a == "--shots")
            ok = next(o.shotsDir);
        else
            return kit::Error{"Unknown option " + a + "\n" + hostUsage()};
        if (!ok) return kit::Error{"The option " + a + " needs a value\n" + hostUsage()};
    }
    if (o.device != "phone" && o.device != "tablet")
        return kit::Error{"--device must be phone or tablet, not " + o.device};
    if (o.clock != "system" && o.clock != "manual")
        return kit::Error{"--clock must be system or manual, not " + o.clock};
    return o;
}

static std::string localeFromEnvironment() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s = v;
        if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) continue;
        auto dot = s.find_first_of(".@");
        return dot == std::string::npos ? s : s.substr(0, dot);
    }
    return "en_US";
}

kit::Status startApplication(const HostOptions& o) {
    auto& loop = kit::RunLoop::main();
    loop.adoptCurrentThread();
    if (o.clock == "manual") loop.setClock(std::make_shared<kit::ManualClock>());
    if (!o.home.empty()) kit::Paths::setHome(o.home);
    auto configFile = o.config.empty() ? kit::Paths::configFile() : std::filesystem::path(o.config);
    if (auto st = kit::Config::shared().load(configFile); !st) return st;
    auto& c = kit::Config::shared();
    // What the command line says wins over the environment and the configuration file.
    if (!o.audio.empty()) c.setOverride("audio", o.audio);
    if (!o.magnetometer.empty()) c.setOverride("magnetometer", o.magnetometer);
    if (!o.microphone.empty()) c.setOverride("microphone", o.microphone);
    if (!o.camera.empty()) c.setOverride("camera", o.camera);
    if (auto mic = c.get("microphone"); !mic.empty()) kit::AudioSystem::shared().setMicrophoneFile(mic);
    if (!o.poseModel.empty()) c.setOverride("poseModel", o.poseModel);
    kit::DeviceProfile profile = o.device == "tablet" ? kit::DeviceProfile::tablet() : kit::DeviceProfile::phone();
    profile.locale = o.locale.empty() ? c.get("locale", localeFromEnvironment()) : o.locale;
    kit::Device::set(profile);
    kit::UserDefaults::standard().open(kit::Paths::defaultsFile());
    kit::Application::shared().launch(std::make_shared<AppDelegate>());
    pumpHost();
    return {};
}

kit::Window* keyWindow() {
    return kit::Application::shared().keyWindow();
}

void pumpHost() {
    kit::RunLoop::main().runDue();
    if (auto* w = keyWindow()) w->layoutIfNeeded();
}

int umbrascopeMain(int argc, char** argv) {
    installDrawingHosts();
    auto parsed = parseHostOptions(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "%s\n", parsed.error().description.c_str());
        return 2;
    }
    auto& o = *parsed;
    if (o.help) {
        std::fputs(hostUsage().c_str(), stdout);
        return 0;
    }
    bool windowed = !o.headless && g_windowHost;
    if (windowed) return g_windowHost(o);
    if (auto st = startApplication(o); !st) {
        std::fprintf(stderr, "%s\n", st.error().description.c_str());
        return 1;
    }
    int status = 0;
    if (!o.script.empty()) status = runScript(o.script, o);
    if (o.script.empty() || (status == 0 && tourStays())) {
        // Headless without a script: run until interrupted.
        kit::RunLoop::main().run();
    }
    kit::Application::shared().terminate();
    return status;
}
