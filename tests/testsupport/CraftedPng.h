#pragma once
// PNG files built byte by byte, hostile ones included, and the process's resident memory for
// tests of what a failed decode leaves held.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kit::test {

inline void putBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// One chunk: its length (`length` when given, the data's otherwise), type, data and checksum.
inline void pngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data,
                     int64_t length = -1) {
    putBigEndian32(out, static_cast<uint32_t>(length >= 0 ? length : int64_t(data.size())));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBigEndian32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

inline std::vector<uint8_t> pngSignature() {
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
}

// The 13 bytes of a header chunk: size, bit depth, colour type, no interlacing.
inline std::vector<uint8_t> pngHeaderFields(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colour = 0) {
    std::vector<uint8_t> f;
    putBigEndian32(f, width);
    putBigEndian32(f, height);
    f.insert(f.end(), {depth, colour, 0, 0, 0});
    return f;
}

// zlib's stream of `raw`.
inline std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
    packed.resize(size);
    return packed;
}

// A whole 8-bit grey PNG of one level (every row unfiltered).
inline std::vector<uint8_t> flatGreyPng(uint32_t width, uint32_t height, uint8_t level = 128) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), width, level);
    }
    auto out = pngSignature();
    pngChunk(out, "IHDR", pngHeaderFields(width, height));
    pngChunk(out, "IDAT", deflated(raw));
    pngChunk(out, "IEND", {});
    return out;
}

// Bytes of memory the process holds now (its resident set).
inline int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The sanitizers keep freed memory (a quarantine, shadow memory): the resident set says nothing
// of what the program holds under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentBytesMeaningful = false;
#else
constexpr bool kResidentBytesMeaningful = true;
#endif

}  // namespace kit::test
