/*
 * Turns option text into a magnetometer source. The text is parsed into a kind, and automatic or
 * "iio" probes sysfs for a device. Automatic falls back to a seeded simulation when that fails,
 * while an explicit choice returns the error. A command-line override of the option is held
 * process-wide under a mutex and cleared by a registered process reset. checkMagnetometerOption
 * runs the same probes without logging, and makeConfiguredMagnetometerSource logs any error and
 * runs the simulation instead.
 */
#include "kit/sensors/MagnetometerSource.h"

#include <charconv>
#include <mutex>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/ProcessState.h"
#include "kit/core/Random.h"
#include "kit/sensors/IioMagnetometer.h"
#include "kit/sensors/ReplayMagnetometer.h"
#include "kit/sensors/SimulatedMagnetometer.h"

namespace kit {

namespace {

std::mutex g_optionMutex;
std::optional<std::string> g_option;
// Registered during static initialization. After a process reset, magnetometerOption() reads the
// configuration again. The bool exists only so the registration call runs.
const bool optionReset = registerProcessReset([] {
    std::lock_guard lock(g_optionMutex);
    g_option.reset();
});

// Without a configured seed, two 32-bit draws form the seed: the first becomes the high half and
// the second the low half. `why` is appended to the log line, so it starts with ", ".
std::shared_ptr<MagnetometerSource> makeSimulation(const MagnetometerSettings& settings, const std::string& why) {
    std::uint64_t seed = settings.simulationSeed
                             ? *settings.simulationSeed
                             : (static_cast<std::uint64_t>(Random::shared().uniform(0xffffffffu)) << 32) |
                                   Random::shared().uniform(0xffffffffu);
    auto sim = std::make_shared<SimulatedMagnetometer>(seed);
    log("Magnetometer: " + sim->description() + why);
    return sim;
}

// Separates "no device at all" from "device unusable" so that the fallback log line can say "as"
// rather than "because".
constexpr int kNoDevice = 1;

// The first IIO magnetometer, or why there is none to use (kNoDevice: there is none at all).
Result<IioMagnetometer::Device> findIio(const MagnetometerSettings& settings) {
    // An error from find() means a device was found but could not be read, and it is reported with
    // code 0. An empty optional means there is no device, and it is reported with kNoDevice.
    auto found = IioMagnetometer::find(settings.sysfsRoot);
    if (!found) return Error{"the IIO magnetometer cannot be used: " + found.error().description, 0, "magnetometer"};
    if (!found->has_value())
        return Error{
            "there is no IIO magnetometer under " + escapeForConsole((settings.sysfsRoot / "bus/iio/devices").string()),
            kNoDevice, "magnetometer"};
    return std::move(**found);
}

}  // namespace

// Matching is exact, so "Auto" or "SIM" is an error. "replay:data.csv" names the file "data.csv",
// while "replay:" alone is an error.
Result<MagnetometerOption> parseMagnetometerOption(std::string_view text) {
    MagnetometerOption o;
    if (text.empty() || text == "auto") return o;
    if (text == "iio") {
        o.kind = MagnetometerKind::Iio;
        return o;
    }
    if (text == "sim") {
        o.kind = MagnetometerKind::Simulated;
        return o;
    }
    constexpr std::string_view kReplay = "replay:";
    if (text.substr(0, kReplay.size()) == kReplay) {
        if (text.size() == kReplay.size())
            return Error{"the magnetometer option \"replay:\" needs a file name", 0, "magnetometer"};
        o.kind = MagnetometerKind::Replay;
        o.replayFile = std::string(text.substr(kReplay.size()));
        return o;
    }
    return Error{"unknown magnetometer \"" + std::string(text) + "\" (use iio, sim or replay:FILE)", 0, "magnetometer"};
}

MagnetometerSettings MagnetometerSettings::fromConfig() {
    MagnetometerSettings s;
    auto& config = Config::shared();
    if (std::string root = config.get("magnetometerSysfsRoot"); !root.empty()) s.sysfsRoot = root;
    // from_chars into an unsigned type rejects a sign, trailing text, and overflow. For example,
    // "-1", "7x" and a value above 2^64-1 are logged and ignored, which leaves the seed random.
    if (std::string seed = config.get("magnetometerSeed"); !seed.empty()) {
        std::uint64_t v = 0;
        auto [ptr, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), v);
        if (ec == std::errc() && ptr == seed.data() + seed.size())
            s.simulationSeed = v;
        else
            log("Magnetometer: ignoring the seed \"" + seed + "\", which is not a whole number");
    }
    return s;
}

Result<std::shared_ptr<MagnetometerSource>> makeMagnetometerSource(std::string_view optionText,
                                                                   const MagnetometerSettings& settings) {
    auto option = parseMagnetometerOption(optionText);
    if (!option) return option.error();
    switch (option->kind) {
        case MagnetometerKind::Simulated:
            return makeSimulation(settings, "");
        case MagnetometerKind::Replay: {
            auto replay = ReplayMagnetometer::open(option->replayFile);
            if (!replay) return replay.error();
            log("Magnetometer: " + (*replay)->description());
            return std::shared_ptr<MagnetometerSource>(*replay);
        }
        case MagnetometerKind::Automatic:
        case MagnetometerKind::Iio: {
            // Only the automatic choice stands the simulation in; "iio" asked for the device.
            auto found = findIio(settings);
            // Any failure, not only kNoDevice, makes automatic fall back to the simulation. Only
            // an explicit "iio" returns the error, without logging it.
            if (!found && option->kind == MagnetometerKind::Iio) return found.error();
            if (!found)
                return makeSimulation(
                    settings, (found.error().code == kNoDevice ? ", as " : ", because ") + found.error().description);
            auto iio = std::make_shared<IioMagnetometer>(std::move(*found));
            log("Magnetometer: " + iio->description());
            return std::shared_ptr<MagnetometerSource>(iio);
        }
    }
    // Reached only if the kind holds a value outside its enumerators.
    return Error{"unknown magnetometer option", 0, "magnetometer"};
}

std::string magnetometerOption() {
    {
        std::lock_guard lock(g_optionMutex);
        // The lock is released before the configuration is read.
        if (g_option) return *g_option;
    }
    return Config::shared().get("magnetometer");
}

void setMagnetometerOption(std::string option) {
    std::lock_guard lock(g_optionMutex);
    g_option = std::move(option);
}

// Replay opens the file and then drops the result, and IIO is probed in the same way as in
// makeMagnetometerSource. Neither path writes to the console.
Status checkMagnetometerOption(std::string_view optionText, const MagnetometerSettings& settings) {
    auto option = parseMagnetometerOption(optionText);
    if (!option) return option.error();
    switch (option->kind) {
        case MagnetometerKind::Replay:
            if (auto replay = ReplayMagnetometer::open(option->replayFile); !replay) return replay.error();
            return {};
        case MagnetometerKind::Iio:
            if (auto found = findIio(settings); !found) return found.error();
            return {};
        case MagnetometerKind::Automatic:
        case MagnetometerKind::Simulated:
            return {};
    }
    return {};
}

// On an error this path logs twice: once for the error and once for the simulation that replaces
// it.
std::shared_ptr<MagnetometerSource> makeConfiguredMagnetometerSource() {
    auto settings = MagnetometerSettings::fromConfig();
    auto source = makeMagnetometerSource(magnetometerOption(), settings);
    if (source) return *source;
    log("Magnetometer: " + source.error().description);
    return makeSimulation(settings, ", in place of the magnetometer asked for");
}

}  // namespace kit
