/*
 * Tests the single-producer single-consumer ring buffer, first through its index math alone
 * (FifoIndex) and then through the typed SpscFifo. A write or read asks for some count and gets up
 * to two regions: one running to the end of the storage and one continuing from slot 0. Finishing
 * a region with the count actually used moves the shared index forward.
 */
#include "kit/core/SpscFifo.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace kit {
namespace {

// With capacity 8 after write 6 and read 5, one item waits at slot 5 and the write position is 6.
// A request for 9 gets slots 6 and 7, then 0 through 4, which is 7 slots. The next read then sees
// all 8 slots full, starting at slot 5.
TEST(FifoIndexTest, RegionsWrapPastTheEndAndNeverOverrunEitherSide) {
    FifoIndex f(8);
    struct Step {
        bool write;
        std::size_t wanted;
        std::size_t start1, size1, size2;
    };
    // Write 6, read 5, write 6 (wraps: 2 at the end, 4 from the start; only 7 fit), read all.
    const Step steps[] = {
        {true, 6, 0, 6, 0}, {false, 5, 0, 5, 0}, {true, 9, 6, 2, 5}, {false, 99, 5, 3, 5}, {false, 1, 5, 0, 0},
    };
    for (const auto& s : steps) {
        auto g = s.write ? f.prepareToWrite(s.wanted) : f.prepareToRead(s.wanted);
        EXPECT_EQ(g.start1, s.start1);
        EXPECT_EQ(g.size1, s.size1);
        EXPECT_EQ(g.size2, s.size2);
        if (g.size2) {
            EXPECT_EQ(g.start2, 0u);
        }
        // Only g.total() is committed, never the wanted count, so a request beyond the free space
        // cannot move the index past the other side.
        s.write ? f.finishedWrite(g.total()) : f.finishedRead(g.total());
        EXPECT_LE(f.readyToRead(), f.capacity());
    }
    EXPECT_EQ(f.readyToRead(), 0u);
    EXPECT_EQ(f.freeSpace(), 8u);
}

TEST(SpscFifoTest, FullTakesWhatFitsAndEmptyGivesNothing) {
    SpscFifo<int> fifo(4);
    const int in[] = {1, 2, 3, 4, 5, 6};
    // Only the 4 items that fit are taken, and a single push into the full fifo reports failure
    // instead of blocking.
    EXPECT_EQ(fifo.push(in, 6), 4u);
    EXPECT_FALSE(fifo.push(7));
    int out[6] = {};
    EXPECT_EQ(fifo.pop(out, 3), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(fifo.push(in + 4, 2), 2u);  // wraps
    EXPECT_EQ(fifo.pop(out, 6), 3u);
    EXPECT_EQ((std::vector<int>(out, out + 3)), (std::vector<int>{4, 5, 6}));
    int one = 0;
    EXPECT_FALSE(fifo.pop(one));
}

// One thread writes a counting sequence in uneven pieces while another reads it: every number
// arrives once, in order (run under ThreadSanitizer, this also checks the memory ordering).
TEST(SpscFifoTest, AProducerAndAConsumerOnTwoThreadsPassEveryItemInOrder) {
    constexpr int kCount = 200000;
    SpscFifo<int> fifo(64);
    std::thread producer([&] {
        std::vector<int> chunk(37);
        int next = 0;
        while (next < kCount) {
            // Chunk sizes cycle from 1 to 37, capped by what remains. Because next advances only
            // by the count push accepted, a partly taken chunk is rebuilt from the first refused
            // number on the next pass.
            const int n = std::min<int>(1 + next % 37, kCount - next);
            std::iota(chunk.begin(), chunk.begin() + n, next);
            next += static_cast<int>(fifo.push(chunk.data(), static_cast<std::size_t>(n)));
            if (fifo.size() == fifo.capacity()) std::this_thread::yield();
        }
    });
    std::vector<int> got;
    got.reserve(kCount);
    int buffer[23];
    while (static_cast<int>(got.size()) < kCount) {
        // Pops up to 23 at a time, so reads and writes rarely line up with the 64-slot wrap.
        const std::size_t n = fifo.pop(buffer, 23);
        got.insert(got.end(), buffer, buffer + n);
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    std::vector<int> expected(kCount);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace kit
