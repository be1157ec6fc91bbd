#include "talk/Obfs.h"

namespace {

// The key is the printed names of these two types joined together. The names are written
// out here rather than taken from the compiler, whose spelling of type names differs
// between compilers and would change the key.
struct NocturneLedger {
    static constexpr std::string_view printedName = "NocturneLedger";
};
struct HollowLanternKeeper {
    static constexpr std::string_view printedName = "HollowLanternKeeper";
};

std::string makeKey() {
    std::string key;
    key.append(NocturneLedger::printedName);
    key.push_back('.');
    key.append(HollowLanternKeeper::printedName);
    return key;
}

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when there is none.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = at(i);
    const std::size_t left = s.size() - i;
    const auto cont = [&](std::size_t k) { return k < left && (at(i + k) & 0xC0) == 0x80; };
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const unsigned char b1 = at(i + 1);
        if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
        if (b0 == 0xED && b1 > 0x9F) return 0;  // surrogates
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const unsigned char b1 = at(i + 1);
        if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

std::string Obfs::sanitizedUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = sequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

Obfs::Obfs() : solt(makeKey()) {}

Obfs::Bytes Obfs::applyKey(const std::uint8_t* data, std::size_t size) const {
    Bytes out(data, data + size);
    // An empty key leaves the bytes as they are (there is nothing to combine them with).
    if (solt.empty()) return out;
    const std::size_t k = solt.size();
    for (std::size_t i = 0; i < size; ++i) out[i] ^= static_cast<std::uint8_t>(solt[i % k]);
    return out;
}

std::string Obfs::reveal(const Bytes& bytes) const {
    if (bytes.empty()) return {};
    const Bytes plain = applyKey(bytes.data(), bytes.size());
    return sanitizedUtf8(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

Obfs::Bytes Obfs::scramble(std::string_view word) const {
    return applyKey(reinterpret_cast<const std::uint8_t*>(word.data()), word.size());
}
