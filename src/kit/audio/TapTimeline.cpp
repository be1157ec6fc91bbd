/*
 * Lays tap buffers onto a continuous timeline by writing silence for any frames between the last
 * written end and a buffer's sample time, then the buffer itself.
 */
#include "kit/audio/TapTimeline.h"

#include <algorithm>

namespace kit {

Status TapTimeline::place(const AudioPCMBuffer& buffer, std::int64_t sampleTime, const Write& write) {
    const int piece = std::max(1, buffer.frameLength());
    // The zero buffer is reallocated only for a new format or a larger buffer.
    if (!(m_zeros.format() == buffer.format()) || m_zeros.frameCapacity() < piece)
        m_zeros = AudioPCMBuffer(buffer.format(), piece);  // zeros
    // For example, with m_end 1000 and a 256-frame buffer at 1600, 256, 256 and 88 zeros are
    // written. A gap of zero or less writes none.
    for (std::int64_t gap = sampleTime - m_end; gap > 0;) {
        const int n = static_cast<int>(std::min<std::int64_t>(gap, piece));
        m_zeros.setFrameLength(n);
        if (auto st = write(m_zeros); !st) return st;
        gap -= n;
        m_end += n;
        m_silence += n;
    }
    if (auto st = write(buffer); !st) return st;
    m_end += buffer.frameLength();
    return {};
}

}  // namespace kit
