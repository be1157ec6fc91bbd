#include "kit/core/Redact.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>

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

bool isSecret(std::string_view key) {
    if (key.size() < kMinSecret) return false;
    bool small = false, capital = false, digit = false;
    for (char c : key) {
        small = small || (c >= 'a' && c <= 'z');
        capital = capital || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
    }
    return int(small) + int(capital) + int(digit) >= 2;
}

std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets, std::string_view mask) {
    // Marks every character covered by a piece of a secret: each window of `piece` characters of
    // the text that also occurs in the secret. Overlapping windows join into one stretch, so a
    // longer quote (a prefix, the whole key) becomes one mask. Replies can be megabytes long: the
    // windows roll through the text packed in a number, checked against a small filter first.
    std::vector<bool> covered;
    for (const auto& secret : secrets) {
        if (!isSecret(secret)) continue;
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

namespace {
bool isWordBreak(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';' || c == '.' || c == ':' ||
           c == '|' || c == '/';
}

// The characters that stand alone between word breaks ("s k - 1, 2"), each run of them joined:
// text spelled one character a word, as it reads.
std::vector<std::string> loneCharacterRuns(std::string_view text) {
    std::vector<std::string> runs;
    std::string run;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (isWordBreak(text[i])) continue;
        const bool lone = (i == 0 || isWordBreak(text[i - 1])) && (i + 1 == n || isWordBreak(text[i + 1]));
        if (lone) {
            run += text[i];
            continue;
        }
        if (run.size() >= kMinEchoPiece) runs.push_back(run);
        run.clear();
        while (i + 1 < n && !isWordBreak(text[i + 1])) ++i;  // the rest of this word
    }
    if (run.size() >= kMinEchoPiece) runs.push_back(run);
    return runs;
}

// Marks in `covered` the positions of the secret that windows of `text` match, `piece` characters
// at a time; `starts` holds the secret's windows, sorted, and `applied` marks those (by the index
// of the first of equal ones) already counted. Returns how many positions are covered.
std::size_t cover(std::string_view text, const std::vector<std::pair<std::uint64_t, std::size_t>>& starts,
                  std::size_t piece, std::vector<bool>& covered, std::vector<bool>& applied, std::size_t count,
                  std::size_t enough) {
    if (text.size() < piece) return count;
    const std::uint64_t keep = (1ull << (8 * piece)) - 1;
    std::uint64_t window = pack(text.substr(0, piece - 1));
    for (std::size_t end = piece - 1; end < text.size() && count < enough; ++end) {
        window = (window << 8 | folded(text[end])) & keep;
        auto hit = std::lower_bound(starts.begin(), starts.end(), std::make_pair(window, std::size_t{0}));
        if (hit == starts.end() || hit->first != window) continue;
        // A piece seen before covers nothing new: a reply repeating one piece stays quick.
        auto group = static_cast<std::size_t>(hit - starts.begin());
        if (applied[group]) continue;
        applied[group] = true;
        for (; hit != starts.end() && hit->first == window; ++hit)
            for (std::size_t p = hit->second; p < hit->second + piece; ++p)
                if (!covered[p]) {
                    covered[p] = true;
                    ++count;
                }
    }
    return count;
}
}  // namespace

bool echoesSecret(std::string_view text, const std::vector<std::string>& secrets) {
    std::optional<std::vector<std::string>> runs;  // made once, for the first secret that needs them
    for (const auto& secret : secrets) {
        const std::size_t n = secret.size();
        if (!isSecret(secret)) continue;
        const std::size_t piece = kMinEchoPiece;
        const std::size_t enough = (n + 1) / 2;
        // The secret's windows with their positions, to find where a text window matches.
        std::vector<std::pair<std::uint64_t, std::size_t>> starts;
        for (std::size_t k = 0; k + piece <= n; ++k)
            starts.emplace_back(pack(std::string_view(secret).substr(k, piece)), k);
        std::sort(starts.begin(), starts.end());
        std::vector<bool> covered(n, false), applied(starts.size(), false);
        std::size_t count = cover(text, starts, piece, covered, applied, 0, enough);
        if (count < enough && !runs) runs = loneCharacterRuns(text);
        for (std::size_t r = 0; count < enough && r < runs->size(); ++r)
            count = cover((*runs)[r], starts, piece, covered, applied, count, enough);
        if (count >= enough) return true;
    }
    return false;
}

}  // namespace kit
