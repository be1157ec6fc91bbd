#include "kit/core/Redact.h"

#include <algorithm>
#include <bitset>
#include <cctype>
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
// The letters and digits of `text`, small letters for capitals, full-width forms (U+FF10-U+FF19,
// U+FF21-U+FF3A, U+FF41-U+FF5A) as their ASCII ones, and the ASCII characters of `kept`; every
// other character, and every byte that is no UTF-8, is left out.
std::string lettersAndDigits(std::string_view text, const std::bitset<128>& kept) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (c < 128 && kept.test(c)) {
            out += static_cast<char>(c);
        } else if (c == 0xef && i + 2 < text.size()) {
            // U+FF00-U+FF7F: EF BC 80-BF and EF BD 80-BF.
            const auto b = static_cast<unsigned char>(text[i + 1]), d = static_cast<unsigned char>(text[i + 2]);
            if ((b != 0xbc && b != 0xbd) || (d & 0xc0) != 0x80) continue;
            const unsigned code = 0xff00u | (b & 0x3fu) << 6 | (d & 0x3fu);
            if (code >= 0xff10 && code <= 0xff19)
                out += static_cast<char>('0' + (code - 0xff10));
            else if (code >= 0xff21 && code <= 0xff3a)
                out += static_cast<char>('a' + (code - 0xff21));
            else if (code >= 0xff41 && code <= 0xff5a)
                out += static_cast<char>('a' + (code - 0xff41));
            i += 2;
        }
    }
    return out;
}

// How long a piece of a secret of `secretLength` characters must be to count in a text of
// `textLength`: long enough that the text, were it random letters and digits, would hold half a
// piece of the secret by chance, at most, in the four ways echoesSecret looks (36^length >= 8 *
// textLength * secretLength); and at most `most`.
std::size_t echoPieceLength(std::size_t textLength, std::size_t secretLength, std::size_t most) {
    const double chances = 8.0 * static_cast<double>(textLength) * static_cast<double>(secretLength);
    std::size_t piece = kMinEchoPiece;
    for (double reach = 36.0 * 36.0 * 36.0; reach < chances && piece < 8; reach *= 36.0) ++piece;
    return std::max<std::size_t>(std::min(piece, most), 1);
}

// Marks in `covered` the positions of the secret that windows of `text` match, `piece` characters
// at a time; `starts` holds the secret's windows, sorted, and a group of equal ones is counted
// once. Returns how many positions are covered, stopping at `enough`.
std::size_t cover(std::string_view text, const std::vector<std::pair<std::uint64_t, std::size_t>>& starts,
                  std::size_t piece, std::size_t secretLength, std::size_t enough) {
    if (text.size() < piece) return 0;
    std::vector<bool> covered(secretLength, false), applied(starts.size(), false);
    std::size_t count = 0;
    const std::uint64_t keep = piece == 8 ? ~0ull : (1ull << (8 * piece)) - 1;
    std::uint64_t window = pack(text.substr(0, piece - 1));
    for (std::size_t end = piece - 1; end < text.size() && count < enough; ++end) {
        window = (window << 8 | static_cast<unsigned char>(text[end])) & keep;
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
    std::optional<std::string> plain;  // made once, for the first secret
    for (const auto& raw : secrets) {
        if (!isSecret(raw)) continue;
        // The text is read as letters and digits alone; and, for a key that holds punctuation
        // ("sk-..."), also with that punctuation kept, where it counts as part of the key.
        std::bitset<128> punctuation;
        for (char c : raw)
            if (c > ' ' && c < 127 && !std::isalnum(static_cast<unsigned char>(c)))
                punctuation.set(static_cast<unsigned char>(c));
        if (!plain) plain = lettersAndDigits(text, {});
        std::vector<std::pair<std::string, std::string>> readings = {{*plain, lettersAndDigits(raw, {})}};
        if (punctuation.any())
            readings.emplace_back(lettersAndDigits(text, punctuation), lettersAndDigits(raw, punctuation));
        for (const auto& [reading, secret] : readings) {
            const std::size_t n = secret.size();
            const std::size_t enough = (n + 1) / 2;
            const std::size_t piece = echoPieceLength(reading.size(), n, enough);
            if (n < piece) continue;
            // Forwards, then backwards: the secret's windows with their positions, sorted to find
            // where a window of the text matches.
            for (const std::string& way : {secret, std::string(secret.rbegin(), secret.rend())}) {
                std::vector<std::pair<std::uint64_t, std::size_t>> starts;
                for (std::size_t k = 0; k + piece <= n; ++k)
                    starts.emplace_back(pack(std::string_view(way).substr(k, piece)), k);
                std::sort(starts.begin(), starts.end());
                if (cover(reading, starts, piece, n, enough) >= enough) return true;
            }
        }
    }
    return false;
}

}  // namespace kit
