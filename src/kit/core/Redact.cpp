#include "kit/core/Redact.h"

#include <algorithm>
#include <bitset>
#include <cstdint>

namespace kit {

namespace {
static_assert(kMinSecretPiece <= 8, "a piece is packed into 64 bits");

// Letters compare in any case: a server may quote a key in capitals.
unsigned char folded(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
}

std::uint64_t pack(std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s) v = v << 8 | folded(c);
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
            window = (window << 8 | folded(text[i])) & keep;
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

bool echoesSecret(std::string_view text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        const std::size_t n = secret.size();
        if (n < kMinSecret || text.size() < std::min(n, kMinEchoPiece)) continue;
        const std::size_t piece = std::min(n, kMinEchoPiece);
        const std::size_t enough = std::max(std::min(n, kMinSecretEcho), (n + 1) / 2);
        // The secret's positions by their first `piece` characters, to find where a text window
        // may match.
        std::vector<std::pair<std::uint64_t, std::size_t>> starts;
        for (std::size_t k = 0; k + piece <= n; ++k)
            starts.emplace_back(pack(std::string_view(secret).substr(k, piece)), k);
        std::sort(starts.begin(), starts.end());
        // chain[p]: the longest run of pieces found so far that ends at the secret's position p:
        // where in the secret it began, and where in the text its last piece ended.
        struct Chain {
            std::size_t from = 0, textEnd = 0;
            bool found = false;
        };
        std::vector<Chain> chain(n + 1);
        const std::uint64_t keep = (1ull << (8 * piece)) - 1;
        std::uint64_t window = pack(text.substr(0, piece - 1));
        for (std::size_t end = piece - 1; end < text.size(); ++end) {
            window = (window << 8 | folded(text[end])) & keep;
            const std::size_t i = end + 1 - piece;  // the window's start in the text
            auto hit = std::lower_bound(starts.begin(), starts.end(), std::make_pair(window, std::size_t{0}));
            for (; hit != starts.end() && hit->first == window; ++hit) {
                const std::size_t k = hit->second;
                std::size_t m = piece;  // the whole piece matching at text i, secret k
                while (k + m < n && i + m < text.size() && folded(text[i + m]) == folded(secret[k + m])) ++m;
                std::size_t from = k;
                const Chain& before = chain[k];
                if (before.found && before.textEnd <= i && i - before.textEnd <= kMaxEchoGap) from = before.from;
                if (k + m - from >= enough) return true;
                Chain& after = chain[k + m];
                // A run that began earlier wins, unless the one kept is about to fall out of reach.
                if (!after.found || from <= after.from || i + m > after.textEnd + kMaxEchoGap)
                    after = {from, i + m, true};
            }
        }
    }
    return false;
}

}  // namespace kit
