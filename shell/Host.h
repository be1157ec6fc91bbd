#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/Result.h"

namespace kit {
class Window;
class ManualClock;
}  // namespace kit

// Command-line options of the program.
struct HostOptions {
    bool headless = false;
    std::string script;
    std::string home;
    std::string device = "phone";
    std::string clock = "system";  // or "manual"
    std::string locale;
    std::string audio;
    std::string magnetometer;
    std::string microphone;
    std::string camera;
    std::string poseModel;
    std::string config;
    std::string shotsDir;
    std::optional<std::uint64_t> seed;
    std::optional<std::pair<double, double>> screen;  // points, portrait
    std::string recordAudio;                          // from --audio record:FILE.wav
    bool help = false;
};

// Parses argv; an error names the bad option.
kit::Result<HostOptions> parseHostOptions(int argc, char** argv);
std::string hostUsage();

// Sets the process up from the options (folders, settings, configuration, device, clock) and
// launches the application. Returns an error for bad settings files.
kit::Status startApplication(const HostOptions& options);
kit::Window* keyWindow();
// Lays out and runs what is due, as one turn of the host loop.
void pumpHost();

// Runs a tour script; returns the process exit status (0 when every command worked).
// A tour script is read whole, up to this size.
inline constexpr std::size_t kMaxScriptBytes = std::size_t{1} << 20;
int runScript(const std::string& path, const HostOptions& options);
// Whether the last tour ended with `stay`: the program then keeps running (the window until it is
// closed, headless until interrupted) instead of ending with the tour.
bool tourStays();

// Writes a picture of the key window (set by the drawing layer; null until it is linked in).
using ShotWriter = kit::Status (*)(kit::Window& window, const std::string& path);
void setShotWriter(ShotWriter writer);
ShotWriter shotWriter();

// The entry used by main().
int umbrascopeMain(int argc, char** argv);

// SIGINT, SIGTERM and SIGHUP end the program as `quit` does, every save made: while an object of
// this class lives, the handler only wakes the main run loop, which notes the signal on the main
// thread; the hosts then leave their loops (a tour stops between commands, or within a `wait`)
// and terminate the application as for `quit`. A further signal while the program ends changes
// nothing. umbrascopeMain holds one for the whole run.
class EndingSignals {
public:
    EndingSignals();
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;
};
// Main thread: the signal that asked the program to end, or 0.
int endingSignal();
// The exit status of a run: 128 + the ending signal's number once one came, else `status`.
int exitStatusAfter(int status);

// Writes one line on the standard error as the console writes it (kit::consoleText): a
// description from a file, a server or a script cannot start a line of its own or reach the
// terminal as control bytes.
void printError(std::string_view line);

// The window host's entry (set when the SDL host is linked in); returns the exit status.
using WindowHostMain = int (*)(const HostOptions& options);
void setWindowHost(WindowHostMain host);
