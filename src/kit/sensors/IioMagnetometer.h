#pragma once
#include <array>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kit/core/Result.h"
#include "kit/sensors/MagnetometerSource.h"

namespace kit {

// A Linux Industrial I/O magnetometer: <sysfs root>/bus/iio/devices/<dev>/in_magn_{x,y,z}_raw.
// value (gauss) = (raw + offset + calibbias) × scale, then × 100 for microtesla. Scale, offset
// and calibbias are taken per axis (in_magn_x_scale) or shared (in_magn_scale); a missing
// offset or calibbias is 0, a missing scale is 1.
//
// A worker thread reads the raw files at the update interval into a latest-value cache; the
// main thread only ever reads the cache.
class IioMagnetometer : public MagnetometerSource {
public:
    struct Channel {
        std::filesystem::path raw;
        double scale = 1;
        double offset = 0;
        double calibbias = 0;
    };
    struct Device {
        std::filesystem::path dir;
        std::string name;  // the driver's "name" file, may be empty
        std::array<Channel, 3> axes;
    };

    // The first device (in name order) under <sysfsRoot>/bus/iio/devices with all three raw
    // magnetometer files; nothing when there is none. Unreadable scale/offset files are errors.
    static Result<std::optional<Device>> find(const std::filesystem::path& sysfsRoot);

    explicit IioMagnetometer(Device device);
    ~IioMagnetometer() override;
    IioMagnetometer(const IioMagnetometer&) = delete;
    IioMagnetometer& operator=(const IioMagnetometer&) = delete;

    const Device& device() const { return m_device; }
    std::string description() const override;
    void start() override;
    void stop() override;
    bool isRunning() const override;
    void setUpdateInterval(double seconds) override;
    std::optional<MagneticFieldSample> latest() override;

    // One synchronous read of the three axes in microtesla (the worker's step; also for tools).
    Result<Vector3> readNow() const;
    // Waits (real time) until the worker has delivered a sample after the last start(), for
    // callers that must not proceed without one. Returns whether one arrived.
    bool waitForSample(double timeoutSeconds);

private:
    void workerLoop();

    Device m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_worker;
    bool m_running = false;
    bool m_quit = false;
    bool m_failing = false;
    double m_interval = 1.0 / 100;
    std::uint64_t m_generation = 0;        // bumped by start()
    std::uint64_t m_sampleGeneration = 0;  // generation of the cached sample
    std::optional<MagneticFieldSample> m_latest;
};

}  // namespace kit
