#pragma once
#include <functional>
#include <memory>

#include "kit/core/Clock.h"
#include "kit/core/RunLoop.h"

namespace kit {

// Calls its block once per frame, at a preferred number of frames per second, on the main run
// loop's clock (so it runs on the manual clock in tests and tours). Frames keep a steady cadence
// from the moment the link is added; frames missed while the loop was busy are skipped, not
// replayed. An added link is kept alive by the run loop until invalidated.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Block = std::function<void(DisplayLink&)>;
    static constexpr int kDefaultFramesPerSecond = 60;

    static std::shared_ptr<DisplayLink> make(Block block);
    ~DisplayLink();

    // 0 or less means the display's rate (60).
    void setPreferredFramesPerSecond(int fps);
    int preferredFramesPerSecond() const { return m_fps; }
    double frameInterval() const;

    // Starts delivering frames; the first comes one frame interval from now.
    void add();
    // Stops for good and releases the block.
    void invalidate();
    bool isValid() const { return m_valid; }
    // A paused link delivers no frames; resuming starts a fresh cadence.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // The time of the frame being delivered, and of the next one.
    Date timestamp() const { return m_timestamp; }
    Date targetTimestamp() const { return m_timestamp + frameInterval(); }

private:
    explicit DisplayLink(Block block);
    void arm(Date when);
    void fire();

    Block m_block;
    int m_fps = kDefaultFramesPerSecond;
    bool m_valid = true;
    bool m_added = false;
    bool m_paused = false;
    Date m_timestamp = 0;
    Date m_next = 0;
    RunLoop::TaskId m_task = 0;
    std::shared_ptr<DisplayLink> m_self;
};

}  // namespace kit
