#include "kit/sensors/IioMagnetometer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

constexpr double kMicroteslaPerGauss = 100.0;
constexpr const char* kAxisNames[3] = {"x", "y", "z"};

// Reads a small sysfs attribute and parses it as one number. open/read rather than streams:
// sysfs attributes are read in one go, and this runs at up to 100 Hz.
Result<double> readNumber(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{"cannot open " + file.string() + ": " + std::strerror(errno), 0, "magnetometer"};
    char buf[64];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    int readErrno = errno;
    ::close(fd);
    if (n < 0) return Error{"cannot read " + file.string() + ": " + std::strerror(readErrno), 0, "magnetometer"};
    const char* begin = buf;
    const char* end = buf + n;
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == '\n' || end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
    if (begin < end && *begin == '+') ++begin;
    double v = 0;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
        return Error{file.string() + " does not hold a number: '" + std::string(begin, end) + "'", 0, "magnetometer"};
    return v;
}

// Per-axis attribute, else the shared one, else the fallback.
Result<double> axisAttribute(const fs::path& dir, const char* axis, const char* attr, double fallback) {
    std::error_code ec;
    fs::path perAxis = dir / (std::string("in_magn_") + axis + "_" + attr);
    if (fs::exists(perAxis, ec)) return readNumber(perAxis);
    fs::path shared = dir / (std::string("in_magn_") + attr);
    if (fs::exists(shared, ec)) return readNumber(shared);
    return fallback;
}

}  // namespace

Result<std::optional<IioMagnetometer::Device>> IioMagnetometer::find(const fs::path& sysfsRoot) {
    fs::path devices = sysfsRoot / "bus" / "iio" / "devices";
    std::error_code ec;
    if (!fs::is_directory(devices, ec)) return std::optional<Device>{};
    std::vector<fs::path> dirs;
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) dirs.push_back(it->path());
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
        bool hasAll = true;
        for (const char* axis : kAxisNames)
            hasAll = hasAll && fs::exists(dir / (std::string("in_magn_") + axis + "_raw"), ec);
        if (!hasAll) continue;
        Device d;
        d.dir = dir;
        if (auto nameFd = ::open((dir / "name").c_str(), O_RDONLY | O_CLOEXEC); nameFd >= 0) {
            char buf[128];
            ssize_t n = ::read(nameFd, buf, sizeof buf);
            ::close(nameFd);
            if (n > 0) {
                d.name.assign(buf, static_cast<size_t>(n));
                while (!d.name.empty() && (d.name.back() == '\n' || d.name.back() == ' ')) d.name.pop_back();
            }
        }
        for (int i = 0; i < 3; ++i) {
            Channel& c = d.axes[i];
            c.raw = dir / (std::string("in_magn_") + kAxisNames[i] + "_raw");
            auto scale = axisAttribute(dir, kAxisNames[i], "scale", 1.0);
            if (!scale) return scale.error();
            auto offset = axisAttribute(dir, kAxisNames[i], "offset", 0.0);
            if (!offset) return offset.error();
            auto bias = axisAttribute(dir, kAxisNames[i], "calibbias", 0.0);
            if (!bias) return bias.error();
            c.scale = *scale;
            c.offset = *offset;
            c.calibbias = *bias;
        }
        return std::optional<Device>(std::move(d));
    }
    return std::optional<Device>{};
}

IioMagnetometer::IioMagnetometer(Device device) : m_device(std::move(device)) {}

IioMagnetometer::~IioMagnetometer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

std::string IioMagnetometer::description() const {
    std::string s = "Linux IIO device " + m_device.dir.filename().string();
    if (!m_device.name.empty()) s += " (" + m_device.name + ")";
    return s + " at " + m_device.dir.string();
}

void IioMagnetometer::start() {
    {
        std::lock_guard lock(m_mutex);
        if (m_running) return;
        m_running = true;
        ++m_generation;
    }
    // The worker lives as long as the source and idles while stopped, so start and stop never
    // wait for a read in progress.
    if (!m_worker.joinable()) m_worker = std::thread([this] { workerLoop(); });
    m_cv.notify_all();
}

void IioMagnetometer::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_cv.notify_all();
}

bool IioMagnetometer::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

void IioMagnetometer::setUpdateInterval(double seconds) {
    if (!std::isfinite(seconds)) return;
    std::lock_guard lock(m_mutex);
    m_interval = std::clamp(seconds, 0.001, 1.0);
    m_cv.notify_all();
}

std::optional<MagneticFieldSample> IioMagnetometer::latest() {
    std::lock_guard lock(m_mutex);
    return m_latest;
}

Result<Vector3> IioMagnetometer::readNow() const {
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const Channel& c = m_device.axes[i];
        auto raw = readNumber(c.raw);
        if (!raw) return raw.error();
        v[i] = (*raw + c.offset + c.calibbias) * c.scale * kMicroteslaPerGauss;
    }
    return Vector3{v[0], v[1], v[2]};
}

bool IioMagnetometer::waitForSample(double timeoutSeconds) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                         [&] { return m_latest && m_sampleGeneration == m_generation; });
}

void IioMagnetometer::workerLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_running) {
            m_cv.wait(lock, [&] { return m_quit || m_running; });
            continue;
        }
        std::uint64_t generation = m_generation;
        double interval = m_interval;
        lock.unlock();
        auto reading = readNow();
        Date now = RunLoop::main().now();
        lock.lock();
        if (reading) {
            m_latest = MagneticFieldSample{*reading, now, MagneticFieldCalibrationAccuracy::Uncalibrated};
            m_sampleGeneration = generation;
            if (m_failing) {
                m_failing = false;
                log("Magnetometer: readings from " + m_device.dir.string() + " resumed");
            }
            m_cv.notify_all();
        } else if (!m_failing) {
            // One line per run of failures; the last good value stays in the cache.
            m_failing = true;
            log("Magnetometer: " + reading.error().description);
        }
        m_cv.wait_for(lock, std::chrono::duration<double>(interval), [&] { return m_quit || !m_running; });
    }
}

}  // namespace kit
