#pragma once
// Lock-free hand-off between exactly one producer thread and one consumer thread (the audio
// render callback and the main thread, say). Nothing is allocated after construction and neither
// side ever waits: a full FIFO takes fewer items than offered, an empty one gives none.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace kit {

// The positions of a ring of `capacity` slots shared by one writer and one reader; it holds no
// items itself, so it serves any storage (JUCE's AbstractFifo is the same idea). A write or a
// read is offered as at most two contiguous regions, because it may wrap past the ring's end.
class FifoIndex {
public:
    struct Regions {
        std::size_t start1 = 0, size1 = 0;  // first region: [start1, start1 + size1)
        std::size_t start2 = 0, size2 = 0;  // then from the ring's start
        std::size_t total() const { return size1 + size2; }
    };

    explicit FifoIndex(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}
    std::size_t capacity() const { return m_capacity; }

    // Either side: items ready to read, and room to write (a snapshot: the other side may move on).
    std::size_t readyToRead() const {
        return m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
    }
    std::size_t freeSpace() const { return m_capacity - readyToRead(); }

    // Writer: where up to `wanted` items may be written; then finishedWrite(the count written).
    Regions prepareToWrite(std::size_t wanted) const {
        const std::size_t w = m_written.load(std::memory_order_relaxed);
        const std::size_t r = m_read.load(std::memory_order_acquire);
        return regions(w, std::min(wanted, m_capacity - (w - r)));
    }
    void finishedWrite(std::size_t count) {
        m_written.store(m_written.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    // Reader: where up to `wanted` items may be read; then finishedRead(the count read).
    Regions prepareToRead(std::size_t wanted) const {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        const std::size_t w = m_written.load(std::memory_order_acquire);
        return regions(r, std::min(wanted, w - r));
    }
    void finishedRead(std::size_t count) {
        m_read.store(m_read.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    // Empties the ring. Only while neither side is using it.
    void reset() {
        m_written.store(0, std::memory_order_relaxed);
        m_read.store(0, std::memory_order_relaxed);
    }

private:
    Regions regions(std::size_t position, std::size_t count) const {
        Regions g;
        g.start1 = position % m_capacity;
        g.size1 = std::min(count, m_capacity - g.start1);
        g.size2 = count - g.size1;
        return g;
    }

    const std::size_t m_capacity;
    // Running totals (they wrap round together, so their difference stays right).
    std::atomic<std::size_t> m_written{0};
    std::atomic<std::size_t> m_read{0};
};

// A ring of copyable items over a FifoIndex: push() on the producer's thread, pop() on the
// consumer's. Storage is allocated once, here.
template <typename T>
class SpscFifo {
public:
    explicit SpscFifo(std::size_t capacity) : m_index(capacity), m_items(m_index.capacity()) {}
    std::size_t capacity() const { return m_index.capacity(); }
    std::size_t size() const { return m_index.readyToRead(); }

    // Producer: appends up to `count` items; returns how many fitted.
    std::size_t push(const T* items, std::size_t count) {
        const auto g = m_index.prepareToWrite(count);
        std::copy_n(items, g.size1, m_items.begin() + static_cast<std::ptrdiff_t>(g.start1));
        std::copy_n(items + g.size1, g.size2, m_items.begin() + static_cast<std::ptrdiff_t>(g.start2));
        m_index.finishedWrite(g.total());
        return g.total();
    }
    bool push(const T& item) { return push(&item, 1) == 1; }

    // Consumer: takes up to `count` items into `out`; returns how many there were.
    std::size_t pop(T* out, std::size_t count) {
        const auto g = m_index.prepareToRead(count);
        std::copy_n(m_items.begin() + static_cast<std::ptrdiff_t>(g.start1), g.size1, out);
        std::copy_n(m_items.begin() + static_cast<std::ptrdiff_t>(g.start2), g.size2, out + g.size1);
        m_index.finishedRead(g.total());
        return g.total();
    }
    bool pop(T& out) { return pop(&out, 1) == 1; }

    // Consumer: drops up to `count` of the oldest items.
    std::size_t discard(std::size_t count) {
        const auto g = m_index.prepareToRead(count);
        m_index.finishedRead(g.total());
        return g.total();
    }

private:
    FifoIndex m_index;
    std::vector<T> m_items;
};

}  // namespace kit
