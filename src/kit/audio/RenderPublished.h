#pragma once
// A value that its owner's side replaces whole while the output's thread reads it without a lock:
// a render reads the immutable snapshot published when it began, through a Reading; publish()
// swaps in the next one and frees the one it replaces on the publisher's thread, once no render
// reads it. The output renders from one thread at a time (its own, or whoever asked for a render).
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace kit {

namespace detail {
// The Readings open on this thread, innermost first.
struct PublishedRead {
    const void* owner = nullptr;
    const PublishedRead* outer = nullptr;
};
inline thread_local const PublishedRead* t_publishedReads = nullptr;
}  // namespace detail

template <typename T>
class RenderPublished {
public:
    RenderPublished() = default;
    RenderPublished(const RenderPublished&) = delete;
    RenderPublished& operator=(const RenderPublished&) = delete;

    // A render's view: the value published when it began (null before the first), for as long
    // as the Reading lives. No lock, no allocation.
    class Reading {
    public:
        explicit Reading(const RenderPublished& from) : m_from(from) {
            // Sequentially consistent: the mark comes before the read, as the swap before the look.
            m_from.m_inside.fetch_add(1);
            m_value = m_from.m_live.load();
            m_read.owner = &m_from;
            m_read.outer = detail::t_publishedReads;
            detail::t_publishedReads = &m_read;
        }
        ~Reading() {
            detail::t_publishedReads = m_read.outer;
            m_from.m_done.fetch_add(1);
            m_from.m_inside.fetch_sub(1);
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        const T* get() const { return m_value; }
        const T* operator->() const { return m_value; }
        explicit operator bool() const { return m_value != nullptr; }

    private:
        const RenderPublished& m_from;
        const T* m_value = nullptr;
        detail::PublishedRead m_read;
    };

    // The publisher's side (its callers serialise themselves): what was published last.
    const std::shared_ptr<const T>& current() const { return m_owned; }

    // Publishes `next` to the renders. Returns once no render reads the value it replaces, which
    // is freed here; called from inside a Reading of this value on this thread (a render that
    // changes what it renders), the replaced value is kept until a later publish.
    void publish(std::shared_ptr<const T> next) {
        m_live.store(next.get());
        std::shared_ptr<const T> old = std::exchange(m_owned, std::move(next));
        for (const detail::PublishedRead* r = detail::t_publishedReads; r; r = r->outer)
            if (r->owner == this) {
                m_retired.push_back(std::move(old));
                return;
            }
        // A render that began before the swap may still read the old value: wait until it has
        // finished. Renders come one at a time, so once none is inside, or one more has finished
        // since the swap, nobody reads the old value.
        const std::uint64_t done = m_done.load();
        while (m_inside.load() > 0 && m_done.load() == done) std::this_thread::yield();
        m_retired.clear();
    }

private:
    std::shared_ptr<const T> m_owned;                 // the published value, owned here
    std::atomic<const T*> m_live{nullptr};            // what renders read
    mutable std::atomic<int> m_inside{0};             // renders reading
    mutable std::atomic<std::uint64_t> m_done{0};     // readings finished so far
    std::vector<std::shared_ptr<const T>> m_retired;  // replaced during a reading on the publisher's thread
};

}  // namespace kit
