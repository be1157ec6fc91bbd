#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/sensors/MagnetometerSource.h"

namespace kit {

// Plays a recorded field from a CSV file of "seconds,x,y,z" lines (microtesla), against the
// main run loop's clock from the moment updates start.
//
// File format: one sample per line, times ascending (equal times allowed); blank lines and
// lines starting with '#' are skipped, and so is a first line "seconds,x,y,z". Any other line
// that is not four finite numbers is an error naming the file and the line.
//
// Playback: the sample shown at elapsed time e is the last one whose time (relative to the
// first sample) is ≤ e. After the last sample the recording loops: the last sample is held
// for the recording's mean sample spacing, then playback starts over at the first sample.
// A recording of one sample holds it. Each start() begins the recording again.
class ReplayMagnetometer : public MagnetometerSource {
public:
    struct Row {
        double seconds = 0;
        Vector3 field;
    };

    static constexpr std::size_t kMaxFileBytes = 64 << 20;
    static Result<std::vector<Row>> parse(const std::string& text, const std::string& fileName);
    static Result<std::shared_ptr<ReplayMagnetometer>> open(const std::filesystem::path& file);
    ReplayMagnetometer(std::vector<Row> rows, std::string name);

    // Length of one loop of the recording, in seconds.
    double period() const { return m_period; }
    std::string description() const override;
    void start() override;
    void stop() override;
    bool isRunning() const override;
    std::optional<MagneticFieldSample> latest() override;

    // The sample at `elapsed` seconds of playback (pure; what latest() shows).
    Vector3 fieldAt(double elapsed) const;

private:
    std::vector<Row> m_rows;  // times relative to the first row
    std::string m_name;
    double m_period = 0;
    mutable std::mutex m_mutex;
    bool m_running = false;
    Date m_startTime = 0;
    std::optional<MagneticFieldSample> m_latest;
};

}  // namespace kit
