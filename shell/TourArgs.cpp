/*
 * Parses and checks the arguments of tour commands. Each reader returns either the value or an
 * error sentence quoting the offending word.
 */
#include "TourArgs.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <sstream>

namespace tour {

std::vector<std::string> words(const std::string& rest) {
    std::istringstream in(rest);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

kit::Result<double> number(const std::string& word) {
    double v = 0;
    // from_chars must consume the whole word, so " 5", "5px" and "+5" fail. "inf" and "nan" parse
    // but are rejected as not finite, and out-of-range values fail through `ec`.
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v))
        return kit::Error{"\"" + word + "\" is not a number"};
    return v;
}

kit::Result<double> seconds(const std::string& word) {
    auto v = number(word);
    // Both bounds are inclusive: 0 and kMaxSeconds pass.
    if (!v || *v < 0 || *v > kMaxSeconds)
        return kit::Error{fmt::format("\"{}\" is not a number of seconds from 0 to {}", word, kMaxSeconds)};
    return v;
}

kit::Result<int> index(const std::string& word, int count) {
    int v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    // A leading minus parses but is refused by v < 0. With count 0, every word fails with "there
    // is nothing to choose".
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || v < 0 || v >= count)
        return kit::Error{count > 0 ? fmt::format("\"{}\" is not an index from 0 to {}", word, count - 1)
                                    : std::string("there is nothing to choose")};
    return v;
}

kit::Result<std::string> oneOf(const std::string& word, std::initializer_list<const char*> names) {
    std::string list;
    // Matching is exact and case-sensitive. The error lists the names joined by '|', as in
    // "left|right|portrait".
    for (const char* n : names) {
        if (word == n) return word;
        list += (list.empty() ? "" : "|") + std::string(n);
    }
    return kit::Error{"\"" + word + "\" is not one of " + list};
}

}  // namespace tour
