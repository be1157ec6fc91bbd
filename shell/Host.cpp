#include "Host.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "WindowHost.h"
#include "app/AppDelegate.h"
#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/OutputRecorder.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/core/Random.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/media/CaptureSession.h"
#include "kit/sensors/MagnetometerSource.h"
#include "kit/services/UserNotificationCenter.h"
#include "kit/ui/Application.h"
#include "listen/RecordingKeeper.h"

namespace {
ShotWriter g_shotWriter = nullptr;
WindowHostMain g_windowHost = nullptr;

// The signals that end the program as `quit` does, with the names its console line gives them.
struct EndingSignalName {
    int number;
    const char* name;
};
constexpr std::array<EndingSignalName, 3> kEndingSignals{
    {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}};

// The handler writes the signal's number into this pipe (all it may safely do); a thread of its
// own reads it and hands the signal to the main run loop. A 0 byte ends that thread.
int g_endingPipe[2] = {-1, -1};
std::thread g_endingWatch;
std::atomic<int> g_endingSignal{0};  // written on the main thread only

void noteEndingSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const auto written = ::write(g_endingPipe[1], &byte, 1);
    errno = saved;
}

void watchEndingSignals() {
    for (;;) {
        unsigned char byte = 0;
        const auto n = ::read(g_endingPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || byte == 0) return;
        const int number = byte;
        // Posting wakes the main thread wherever it sleeps: the run loop's own wait, a source's
        // poll or the window's event wait.
        kit::RunLoop::main().post([number] {
            if (g_endingSignal != 0) return;  // the program is ending already
            g_endingSignal = number;
            const char* name = "a signal";
            for (const auto& s : kEndingSignals)
                if (s.number == number) name = s.name;
            kit::log(std::string(name) + ": the program ends as on quit, once everything is saved");
        });
    }
}
}  // namespace

EndingSignals::EndingSignals() {
    // The main run loop is made here, on the main thread, before the watching thread may reach it.
    kit::RunLoop::main();
    if (::pipe2(g_endingPipe, O_CLOEXEC) != 0) {
        printError(std::string("Signals will end the program without saving: ") + std::strerror(errno));
        return;
    }
    // A handler never waits on a full pipe (a byte already there is enough to wake the watch).
    ::fcntl(g_endingPipe[1], F_SETFL, ::fcntl(g_endingPipe[1], F_GETFL) | O_NONBLOCK);
    g_endingWatch = std::thread(watchEndingSignals);
    struct sigaction action {};
    action.sa_handler = noteEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const auto& s : kEndingSignals) {
        struct sigaction before {};
        // A signal ignored by whoever started the program (nohup, a job in the background of a
        // script) stays ignored.
        if (::sigaction(s.number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(s.number, &action, nullptr);
    }
}

EndingSignals::~EndingSignals() {
    if (!g_endingWatch.joinable()) return;
    // The handlers stay: a signal from here on, with every save made, changes nothing (its byte
    // waits in the pipe, unread).
    const unsigned char stop = 0;
    while (::write(g_endingPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    g_endingWatch.join();
}

int endingSignal() {
    return g_endingSignal;
}

int exitStatusAfter(int status) {
    return g_endingSignal != 0 ? 128 + g_endingSignal : status;
}

void printError(std::string_view line) {
    std::fprintf(stderr, "%s\n", kit::consoleText(line).c_str());
}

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
           "  --audio null|device|null-fast|capture|record:FILE.wav\n"
           "                          null: discard the sound; record: keep what would be heard in a WAV\n"
           "                          file, rendered in step with the clock, written when the program ends\n"
           "  --seed N                every random draw repeats from this seed\n"
           "  --screen WxH            the device's screen size in points (portrait)\n"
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
        // A value is never empty and never the next option ("--home --headless").
        auto next = [&](std::string& out) -> bool {
            if (i + 1 >= argc || !*argv[i + 1] || std::string_view(argv[i + 1]).rfind("--", 0) == 0) return false;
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
        else if (a == "--seed") {
            std::string v;
            ok = next(v);
            if (ok) {
                char* end = nullptr;
                errno = 0;
                unsigned long long n = std::strtoull(v.c_str(), &end, 10);
                if (v.empty() || v[0] == '-' || *end || errno)
                    return kit::Error{"--seed needs a whole number, not " + v};
                o.seed = n;
            }
        } else if (a == "--screen") {
            std::string v;
            ok = next(v);
            if (ok) {
                double w = 0, h = 0;
                char x = 0, extra = 0;
                if (std::sscanf(v.c_str(), "%lf%c%lf%c", &w, &x, &h, &extra) != 3 || x != 'x' || !(w > 0) || !(h > 0) ||
                    w > 10000 || h > 10000)
                    return kit::Error{"--screen needs WIDTHxHEIGHT in points, such as 390x844, not " + v};
                o.screen = std::make_pair(w, h);
            }
        } else
            return kit::Error{"Unknown option " + a};
        if (!ok) return kit::Error{"The option " + a + " needs a value"};
    }
    if (o.device != "phone" && o.device != "tablet")
        return kit::Error{"--device must be phone or tablet, not " + o.device};
    if (o.audio.rfind("record:", 0) == 0) {
        o.recordAudio = o.audio.substr(7);
        if (o.recordAudio.empty()) return kit::Error{"--audio record: needs a file name"};
    }
    if (o.clock != "system" && o.clock != "manual")
        return kit::Error{"--clock must be system or manual, not " + o.clock};
    if (!o.audio.empty() && o.recordAudio.empty() && !kit::parseAudioOutputMode(o.audio))
        return kit::Error{"--audio must be null, null-fast, capture, device or record:FILE.wav, not " + o.audio};
    if (!o.locale.empty() && !kit::DeviceProfile::isValidLocale(o.locale))
        return kit::Error{"--locale must be a language and region such as en_US, not " + o.locale};
    if (auto m = kit::parseMagnetometerOption(o.magnetometer); !o.magnetometer.empty() && !m)
        return kit::Error{"--magnetometer: " + m.error().description};
    return o;
}

static std::string localeFromEnvironment() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s = v;
        if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) continue;
        auto dot = s.find_first_of(".@");
        if (dot != std::string::npos) s = s.substr(0, dot);
        // The first variable set decides, as for the C library; one it cannot name falls back.
        return kit::DeviceProfile::isValidLocale(s) ? s : "en_US";
    }
    return "en_US";
}

// What the options and settings name must exist and be usable before anything starts: an
// explicit choice that cannot be honoured stops the program instead of running on something else.
static kit::Status checkStartingPoint(const HostOptions& o, const kit::Config& c) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!o.config.empty() && !fs::exists(o.config, ec))
        return kit::Error{"The configuration file " + o.config + " does not exist"};
    if (!o.script.empty()) {
        // Opened as it will be read: a device or a FIFO (or a link to one) is named as such.
        auto script = kit::openRegularFile(o.script, kMaxScriptBytes);
        if (!script) return kit::Error{"The tour script " + script.error().description};
        if (!script->has_value()) return kit::Error{"The tour script " + o.script + " does not exist"};
    }
    if (!o.shotsDir.empty()) {
        if (auto made = kit::createFolders(o.shotsDir); !made)
            return kit::Error{"The shots folder " + o.shotsDir + " is not a folder and cannot be made one (" +
                              made.error().description + ")"};
    }
    if (auto locale = c.get("locale"); !locale.empty() && !kit::DeviceProfile::isValidLocale(locale))
        return kit::Error{"The setting locale must be a language and region such as en_US, not " + locale};
    if (auto audio = c.get("audio"); !audio.empty() && !kit::parseAudioOutputMode(audio))
        return kit::Error{"The setting audio must be null, null-fast, capture or device, not " + audio};
    if (auto mic = c.get("microphone"); !mic.empty()) {
        auto sound = kit::AudioFile::openForReading(mic);
        if (!sound) return kit::Error{"The microphone file " + mic + " cannot be used: " + sound.error().description};
        // (A sample rate no converter takes is refused by the opening, as for every sound file.)
        if ((*sound)->length() <= 0) return kit::Error{"The microphone file " + mic + " holds no sound"};
    }
    // The camera named on the command line (one from the configuration or the environment is
    // looked at when the camera screen opens, and a failure there is said on the console).
    if (!o.camera.empty()) {
        if (auto st = kit::CaptureSession::checkSource(o.camera); !st) return st.error();
    }
    if (auto st = kit::checkMagnetometerOption(kit::magnetometerOption(), kit::MagnetometerSettings::fromConfig()); !st)
        return kit::Error{"Magnetometer: " + st.error().description};
    return {};
}

// Hidden temporary files that a run stopped mid-way (killed, crashed) left in the documents:
// spoken text being rendered (".<name>.<pid>-<n>.partial"), named after what it holds. Those of a
// running copy, and every other name, stay. What a stopped run recorded (an export written whole,
// a recording not saved) is kept by the recorder's rule.
static void removeLeftoverFiles() {
    for (const auto& p : kit::removeStaleTemporaryFiles(kit::Paths::documents(), "", ".partial"))
        kit::log("Removed " + p.string() + ", left by a run that was stopped");
    RecordingKeeper::keepAtLaunch();
}

kit::Status startApplication(const HostOptions& o) {
    auto& loop = kit::RunLoop::main();
    loop.adoptCurrentThread();
    if (o.clock == "manual") loop.setClock(std::make_shared<kit::ManualClock>());
    if (!o.home.empty()) kit::Paths::setHome(o.home);
    // A home with a folder another user can change (another user's, given to root) is not used:
    // the run goes on with nothing read from it or saved in it, each file saying so as it comes.
    const auto home = kit::Paths::prepareHome();
    const bool homeRefused = !home && home.error().code == kit::kFolderOthersCanChange;
    if (homeRefused) kit::log("Nothing is read from or saved in the home: " + home.error().description);
    auto configFile = o.config.empty() ? kit::Paths::configFile() : std::filesystem::path(o.config);
    if (auto st = kit::Config::shared().load(configFile); !st) {
        if (!(homeRefused && o.config.empty() && st.error().code == kit::kFolderOthersCanChange)) return st;
        kit::log(st.error().description);
    }
    auto& c = kit::Config::shared();
    // What the command line says wins over the environment and the configuration file.
    if (!o.audio.empty()) c.setOverride("audio", o.recordAudio.empty() ? o.audio : std::string("capture"));
    if (!o.magnetometer.empty()) c.setOverride("magnetometer", o.magnetometer);
    if (!o.microphone.empty()) c.setOverride("microphone", o.microphone);
    if (!o.camera.empty()) c.setOverride("camera", o.camera);
    if (auto st = checkStartingPoint(o, c); !st) return st;
    if (o.seed) kit::Random::shared().seed(*o.seed);
    if (!o.recordAudio.empty()) {
        if (auto st = kit::OutputRecorder::shared().start(o.recordAudio); !st) return st;
    }
    if (auto mic = c.get("microphone"); !mic.empty()) kit::AudioSystem::shared().setMicrophoneFile(mic);
    if (!o.poseModel.empty()) c.setOverride("poseModel", o.poseModel);
    kit::DeviceProfile profile = o.device == "tablet" ? kit::DeviceProfile::tablet() : kit::DeviceProfile::phone();
    if (o.screen) profile.screenSize = {o.screen->first, o.screen->second};
    profile.locale = o.locale.empty() ? c.get("locale", localeFromEnvironment()) : o.locale;
    kit::Device::set(profile);
    kit::UserDefaults::standard().open(kit::Paths::defaultsFile());
    removeLeftoverFiles();
    auto& notifications = kit::UserNotificationCenter::current();
    if (c.get("notificationDelivery") == "console")
        notifications.setDelivery(kit::UserNotificationCenter::Delivery::Console);
    notifications.open();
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
        printError(parsed.error().description);
        std::fputs(hostUsage().c_str(), stderr);
        return 2;
    }
    auto& o = *parsed;
    if (o.help) {
        std::fputs(hostUsage().c_str(), stdout);
        return 0;
    }
    EndingSignals endingSignals;
    bool windowed = !o.headless && g_windowHost;
    if (windowed) return g_windowHost(o);
    if (auto st = startApplication(o); !st) {
        printError(st.error().description);
        return 1;
    }
    int status = 0;
    if (!o.script.empty()) status = runScript(o.script, o);
    if (o.script.empty() || (status == 0 && tourStays())) {
        // Headless without a script (or after `stay`): run until a signal ends the program.
        auto& loop = kit::RunLoop::main();
        while (!endingSignal()) loop.runOnce(60);
    }
    kit::Application::shared().terminate();
    if (auto st = kit::OutputRecorder::shared().stop(); !st) {
        printError(st.error().description);
        if (status == 0) status = 1;
    }
    return exitStatusAfter(status);
}
