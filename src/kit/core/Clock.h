#pragma once
#include <atomic>
#include <memory>

namespace kit {

// Seconds since the Unix epoch, as a double (the platform's "date" and "time interval").
using TimeInterval = double;
using Date = double;

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time, seconds since the epoch.
    virtual Date now() const = 0;
    virtual bool isManual() const { return false; }
};

class SystemClock : public Clock {
public:
    Date now() const override;
};

// A clock that moves only when told to; the run loop advances it in tests and scripted runs.
class ManualClock : public Clock {
public:
    explicit ManualClock(Date start = 1767225600.0 /* 2026-01-01T00:00:00Z */) : m_now(start) {}
    Date now() const override { return m_now.load(); }
    bool isManual() const override { return true; }
    void set(Date t) { m_now.store(t); }

private:
    std::atomic<double> m_now;
};

}  // namespace kit
