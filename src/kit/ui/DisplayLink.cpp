/*
 * Delivers per-frame callbacks on the main run loop. add() takes a strong self-reference so the
 * link outlives its caller's pointer, and arm() schedules one run-loop task at a time that holds
 * only a weak pointer. fire() re-arms on the fixed cadence before it calls the block. setPaused()
 * cancels or restarts the pending task. invalidate() cancels it, drops the block and releases the
 * self-reference, which may destroy the object. The public entry points assert the main thread.
 */
#include "kit/ui/DisplayLink.h"

#include <cmath>

#include "kit/core/MainThread.h"

namespace kit {

std::shared_ptr<DisplayLink> DisplayLink::make(Block block) {
    return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(block)));
}

DisplayLink::DisplayLink(Block block) : m_block(std::move(block)) {}

DisplayLink::~DisplayLink() {
    if (m_task) RunLoop::main().cancel(m_task);
}

void DisplayLink::setPreferredFramesPerSecond(int fps) {
    KIT_ASSERT_MAIN_THREAD();
    // Zero or a negative rate falls back to 60. An already scheduled frame keeps its time; the new
    // interval applies from the next arm().
    m_fps = fps > 0 ? fps : kDefaultFramesPerSecond;
}

double DisplayLink::frameInterval() const {
    return 1.0 / m_fps;
}

void DisplayLink::add() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_valid || m_added) return;
    m_added = true;
    // Released only by invalidate(); until then the run loop's frames keep reaching the link even
    // if every caller drops its pointer.
    m_self = shared_from_this();
    m_timestamp = RunLoop::main().now();
    if (!m_paused) arm(m_timestamp + frameInterval());
}

void DisplayLink::invalidate() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_valid) return;
    m_valid = false;
    if (m_task) RunLoop::main().cancel(m_task);
    m_task = 0;
    m_block = nullptr;
    m_self.reset();  // may destroy this object: nothing after
}

void DisplayLink::setPaused(bool paused) {
    KIT_ASSERT_MAIN_THREAD();
    if (m_paused == paused) return;
    m_paused = paused;
    if (!m_valid || !m_added) return;
    if (paused) {
        if (m_task) RunLoop::main().cancel(m_task);
        m_task = 0;
    } else {
        m_timestamp = RunLoop::main().now();
        arm(m_timestamp + frameInterval());
    }
}

void DisplayLink::arm(Date when) {
    m_next = when;
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    m_task = RunLoop::main().schedule(when, [weak] {
        if (auto self = weak.lock()) self->fire();
    });
}

void DisplayLink::fire() {
    KIT_ASSERT_MAIN_THREAD();
    // The task that called fire() has run, so its id is cleared before the early return; a paused
    // or invalidated link is then left unarmed.
    m_task = 0;
    if (!m_valid || m_paused) return;
    // The block may call invalidate(), which releases m_self; this reference keeps the object
    // alive until fire() returns.
    auto keep = shared_from_this();
    m_timestamp = m_next;
    // The next frame on the cadence, skipping those already past.
    Date now = RunLoop::main().now();
    double interval = frameInterval();
    Date next = m_next + interval;
    // Missed frames are skipped. With m_next 1.0, interval 0.1 and now 1.35: 1.0 + ceil(3.5) * 0.1
    // = 1.4. The 1e-9 nudge makes a now that lands on a frame time (within rounding) move on to
    // the following frame.
    if (next <= now) next = m_next + std::ceil((now - m_next) / interval + 1e-9) * interval;
    // Armed before the block runs, so a block that pauses or invalidates the link cancels this new
    // task.
    arm(next);
    // A copy: the block may invalidate the link, which drops the stored block.
    if (auto block = m_block) block(*this);
}

}  // namespace kit
