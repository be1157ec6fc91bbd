#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Result.h"
#include "kit/sensors/MotionTypes.h"

namespace kit {

// Where magnetic-field samples come from. A source is driven from the main thread
// (start/stop/latest); latest() never waits for sensor I/O.
class MagnetometerSource {
public:
    virtual ~MagnetometerSource() = default;
    // Human-readable name, used in the console line that says which source runs.
    virtual std::string description() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The interval the consumers would like samples at (sources may ignore it).
    virtual void setUpdateInterval(double seconds) { (void)seconds; }
    // The newest sample, or nothing before the first one (or while stopped, for sources that
    // have never delivered one).
    virtual std::optional<MagneticFieldSample> latest() = 0;
};

// Which source the --magnetometer option (or the "magnetometer" setting) asks for.
enum class MagnetometerKind { Automatic, Iio, Simulated, Replay };

struct MagnetometerOption {
    MagnetometerKind kind = MagnetometerKind::Automatic;
    std::filesystem::path replayFile;  // for Replay
};

// Parses "iio", "sim", "replay:FILE" or "auto"/"" (automatic). Unknown text is an error.
Result<MagnetometerOption> parseMagnetometerOption(std::string_view text);

struct MagnetometerSettings {
    std::filesystem::path sysfsRoot = "/sys";
    // Seed of the simulated field; without one it is drawn from kit::Random.
    std::optional<std::uint64_t> simulationSeed;

    // From the configuration: "magnetometerSysfsRoot" and "magnetometerSeed" (environment
    // UMBRASCOPE_MAGNETOMETER_SYSFS_ROOT, UMBRASCOPE_MAGNETOMETER_SEED).
    static MagnetometerSettings fromConfig();
};

// Makes the source the option names and writes exactly one console line saying which source
// runs. Automatic uses the first IIO magnetometer under the sysfs root and falls back to the
// simulation when there is none. An explicit choice that cannot be used ("iio" without a usable
// device, a replay file that cannot be read) is an error (nothing is logged then; the caller
// reports it).
Result<std::shared_ptr<MagnetometerSource>> makeMagnetometerSource(std::string_view option,
                                                                   const MagnetometerSettings& settings);

// The option text in force: the one set by setMagnetometerOption (the command line) if any,
// else the configuration key "magnetometer" (environment UMBRASCOPE_MAGNETOMETER), else "".
std::string magnetometerOption();
void setMagnetometerOption(std::string option);

// Whether the source the option names can be made, without making it or writing to the console:
// the host checks an explicit choice at start and stops with this error. Automatic always can.
Status checkMagnetometerOption(std::string_view option, const MagnetometerSettings& settings);

// The source for this process, from magnetometerOption() and the configured settings. An
// option that has become unusable since the start is reported on the console and the
// simulation runs instead.
std::shared_ptr<MagnetometerSource> makeConfiguredMagnetometerSource();

}  // namespace kit
