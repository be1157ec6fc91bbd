/*
 * Reads a magnetometer exposed through the Linux IIO sysfs interface and keeps its latest reading.
 * find() picks the first device directory, in sorted order, that has raw x, y and z attributes. It
 * resolves each axis's scale, offset and calibration bias once, so the running source only rereads
 * the raw values. A single worker thread, created by the first start() and joined by the
 * destructor, polls the device every interval while running and stores each reading under m_mutex.
 * A generation counter bumped by each start() lets waitForSample() tell a sample of the current
 * run from one left over from an earlier run.
 */
#include "kit/sensors/IioMagnetometer.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// readNow multiplies the scaled value by this to give microtesla: a scaled 0.5 becomes 50.
constexpr double kMicroteslaPerGauss = 100.0;
constexpr const char* kAxisNames[3] = {"x", "y", "z"};

// The longest text taken as one attribute value: a number in sysfs is far shorter.
constexpr ssize_t kMaxAttributeBytes = 63;

// Reads a small sysfs attribute. open/read rather than streams: sysfs attributes are read in
// one go, and this runs at up to 100 Hz. Never waits on a FIFO planted in the tree (O_NONBLOCK,
// regular files only), and refuses a value longer than kMaxAttributeBytes rather than cutting it.
Result<std::string> readAttribute(const fs::path& file) {
    auto error = [&](const std::string& what) {
        return Error{escapeForConsole(file.string()) + " " + what, 0, "magnetometer"};
    };
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return error(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return error("is not a regular file");
    }
    // Room beyond the limit lets a single read show that a value is too long: a 64-byte attribute
    // returns n = 64 and is refused instead of being cut short.
    char buf[kMaxAttributeBytes + 2];
    ssize_t n;
    // Retries only when a signal interrupts the read; any other failure is reported.
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    // Saved before close(), which may itself change errno.
    int readErrno = errno;
    ::close(fd);
    if (n < 0) return error(std::string("cannot be read: ") + std::strerror(readErrno));
    if (n > kMaxAttributeBytes) return error("holds more than a number");
    return std::string(buf, static_cast<size_t>(n));
}

// An attribute holding one number.
Result<double> readNumber(const fs::path& file) {
    auto text = readAttribute(file);
    if (!text) return text.error();
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == '\n' || end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
    // from_chars rejects a leading '+', so it is skipped here; " +12.5\n" is trimmed and parses as
    // 12.5.
    if (begin < end && *begin == '+') ++begin;
    double v = 0;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    // Trailing text, an empty value, infinity and NaN are all refused, so "12abc" or "inf" fail
    // instead of giving a partial or unusable number.
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
        return Error{escapeForConsole(file.string()) + " does not hold a number: '" +
                         escapeForConsole(std::string_view(begin, static_cast<size_t>(end - begin))) + "'",
                     0, "magnetometer"};
    return v;
}

// Per-axis attribute, else the shared one, else the fallback.
Result<double> axisAttribute(const fs::path& dir, const char* axis, const char* attr, double fallback) {
    // Errors from exists() are ignored and count as absent, so an unreadable entry falls through.
    // For scale, in_magn_x_scale wins over in_magn_scale, and with neither present the fallback of
    // 1.0 is used.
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
    // A missing IIO tree means no device, not an error.
    if (!fs::is_directory(devices, ec)) return std::optional<Device>{};
    std::vector<fs::path> dirs;
    // A listing error ends the loop early, and the directories seen so far are still searched.
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) dirs.push_back(it->path());
    // Sorting makes the choice stable across runs, because directory order is not defined.
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
        bool hasAll = true;
        for (const char* axis : kAxisNames)
            hasAll = hasAll && fs::exists(dir / (std::string("in_magn_") + axis + "_raw"), ec);
        if (!hasAll) continue;
        Device d;
        d.dir = dir;
        // A missing or unreadable name leaves the name empty instead of skipping the device;
        // trailing newlines and spaces are stripped.
        if (auto name = readAttribute(dir / "name")) {
            d.name = *name;
            while (!d.name.empty() && (d.name.back() == '\n' || d.name.back() == ' ')) d.name.pop_back();
        }
        for (int i = 0; i < 3; ++i) {
            Channel& c = d.axes[i];
            c.raw = dir / (std::string("in_magn_") + kAxisNames[i] + "_raw");
            auto scale = axisAttribute(dir, kAxisNames[i], "scale", 1.0);
            // An unreadable or non-numeric scale, offset or bias fails the whole search instead of
            // moving on to the next directory.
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
        // Set under the lock so that the worker, which checks m_quit only while holding it, cannot
        // miss the notify and wait forever.
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

std::string IioMagnetometer::description() const {
    // Names come from the kernel or from whatever tree the sysfs root points at: escaped.
    std::string s = "Linux IIO device " + escapeForConsole(m_device.dir.filename().string());
    if (!m_device.name.empty()) s += " (" + escapeForConsole(m_device.name) + ")";
    return s + " at " + escapeForConsole(m_device.dir.string());
}

void IioMagnetometer::start() {
    {
        std::lock_guard lock(m_mutex);
        if (m_running) return;
        m_running = true;
        // Each start gets a new generation, so samples read before it no longer satisfy
        // waitForSample.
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
    // Values are clamped to the range 1 ms to 1 s, so 5 becomes 1.0 and 0 becomes 0.001;
    // non-finite values leave the interval unchanged. The worker picks up the new value at its
    // next cycle.
    m_interval = std::clamp(seconds, 0.001, 1.0);
    m_cv.notify_all();
}

// A stop does not clear the cache, so this can return a sample from an earlier run.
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
        // Offset and calibbias are added to the raw count before scaling: raw 500, offset 0, bias
        // 0 and scale 0.001 give 0.5, which becomes 50 microtesla.
        v[i] = (*raw + c.offset + c.calibbias) * c.scale * kMicroteslaPerGauss;
    }
    return Vector3{v[0], v[1], v[2]};
}

bool IioMagnetometer::waitForSample(double timeoutSeconds) {
    std::unique_lock lock(m_mutex);
    // Returns true at once if a sample of the current generation is already cached, and false if
    // none arrives before the timeout.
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
        // Generation and interval are copied before the lock is released, so a start() during the
        // read tags this sample with the older generation.
        std::uint64_t generation = m_generation;
        double interval = m_interval;
        // The lock is dropped around the file reads so that start, stop, latest and waitForSample
        // are not held up by sysfs.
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
        // Sleeps for one interval but wakes early on quit or stop, so a stop and the destructor's
        // join take effect without waiting out the interval.
        m_cv.wait_for(lock, std::chrono::duration<double>(interval), [&] { return m_quit || !m_running; });
    }
}

}  // namespace kit
