#include "kit/core/Redact.h"

#include <algorithm>
#include <bitset>
#include <cstdint>

namespace kit {

namespace {
static_assert(kMinSecretPiece <= 8, "a piece is packed into 64 bits");

std::uint64_t pack(std::string_view s) {
    std::uint64_t v = 0;
    for (unsigned char c : s) v = v << 8 | c;
    return v;
}
std::size_t slot(std::uint64_t v) {
    return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ull) >> 52);  // 12 bits
}
}  // namespace

std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets, std::string_view mask) {
    // Marks every character covered by a piece of a secret: each window of `piece` characters of
    // the text that also occurs in the secret. Overlapping windows join into one stretch, so a
    // longer quote (a prefix, the whole key) becomes one mask. Replies can be megabytes long: the
    // windows roll through the text packed in a number, checked against a small filter first.
    std::vector<bool> covered;
    for (const auto& secret : secrets) {
        if (secret.size() < kMinSecret) continue;
        const std::size_t piece = std::min(secret.size(), kMinSecretPiece);
        if (text.size() < piece) continue;
        std::vector<std::uint64_t> pieces;
        std::bitset<4096> filter;
        for (std::size_t i = 0; i + piece <= secret.size(); ++i) {
            auto v = pack(std::string_view(secret).substr(i, piece));
            pieces.push_back(v);
            filter.set(slot(v));
        }
        std::sort(pieces.begin(), pieces.end());
        const std::uint64_t keep = piece == 8 ? ~0ull : (1ull << (8 * piece)) - 1;
        std::uint64_t window = pack(text.substr(0, piece - 1));
        for (std::size_t i = piece - 1; i < text.size(); ++i) {
            window = (window << 8 | static_cast<unsigned char>(text[i])) & keep;
            if (!filter.test(slot(window)) || !std::binary_search(pieces.begin(), pieces.end(), window)) continue;
            if (covered.empty()) covered.assign(text.size(), false);
            std::fill(covered.begin() + static_cast<std::ptrdiff_t>(i + 1 - piece),
                      covered.begin() + static_cast<std::ptrdiff_t>(i + 1), true);
        }
    }
    if (covered.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!covered[i]) {
            out += text[i++];
            continue;
        }
        out += mask;
        while (i < text.size() && covered[i]) ++i;
    }
    return out;
}

}  // namespace kit
