#pragma once
// Inside the kit only: a single-pass reader of well-formed JSON into nlohmann's types. It takes
// the common case, a valid text, without nlohmann's lexer (which copies every character of the
// text twice); it stops at anything it does not read exactly as nlohmann would, and the caller
// then parses the text with nlohmann, which gives the error (or the value) in every other case.
// What it accepts, it builds as nlohmann's parser does: unsigned for non-negative integers,
// signed for negative ones, a double for the rest or for integers out of range, and a key given
// twice keeps its first place with the later value.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kit::internal {

template <typename BasicJson>
class JsonFastReader {
public:
    // `maxDepth`: a list or object opened inside maxDepth others is not read (the caller's check of
    // depth then speaks).
    JsonFastReader(std::string_view text, int maxDepth)
        : m_p(text.data()), m_end(text.data() + text.size()), m_maxDepth(maxDepth) {}

    // The whole text as one value; false when it is anything else, or outside what is read here.
    bool read(BasicJson& out) {
        skipSpace();
        if (!value(out, 0)) return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    using String = typename BasicJson::string_t;
    using Object = typename BasicJson::object_t;
    using Array = typename BasicJson::array_t;
    using Members = std::vector<std::pair<String, BasicJson>>;

    const char* m_p;
    const char* m_end;
    int m_maxDepth;
    // One list of members per depth, reused by every object at that depth.
    std::deque<Members> m_members;

    static constexpr bool kOrdered = requires { typename Object::Container; };

    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
    }

    // What follows an item of an object or array: a ',' (`more`) or the `close` that ends it.
    bool separator(char close, bool& more) {
        skipSpace();
        if (m_p == m_end || (*m_p != ',' && *m_p != close)) return false;
        more = *m_p++ == ',';
        return true;
    }

    bool literal(const char* word, std::size_t n) {
        if (static_cast<std::size_t>(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0) return false;
        m_p += n;
        return true;
    }

    bool value(BasicJson& out, int depth) {
        if (m_p == m_end) return false;
        switch (*m_p) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"': {
                String s;
                if (!string(s)) return false;
                out = BasicJson(std::move(s));
                return true;
            }
            case 't':
                if (!literal("true", 4)) return false;
                out = true;
                return true;
            case 'f':
                if (!literal("false", 5)) return false;
                out = false;
                return true;
            case 'n':
                if (!literal("null", 4)) return false;
                out = nullptr;
                return true;
            default:
                return number(out);
        }
    }

    bool object(BasicJson& out, int depth) {
        ++m_p;
        if (depth > m_maxDepth) return false;
        if (m_members.size() < static_cast<std::size_t>(depth)) m_members.resize(static_cast<std::size_t>(depth));
        Members& members = m_members[static_cast<std::size_t>(depth - 1)];
        members.clear();
        skipSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            out = BasicJson(BasicJson::value_t::object);
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"') return false;
            auto& member = members.emplace_back();
            if (!string(member.first)) return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':') return false;
            ++m_p;
            skipSpace();
            if (!value(member.second, depth)) return false;
            bool more = false;
            if (!separator('}', more)) return false;
            if (!more) break;
        }
        out = BasicJson(BasicJson::value_t::object);
        Object& obj = *out.template get_ptr<Object*>();
        if constexpr (kOrdered) {
            // Built at its size at once: a pair with a const key is copied, not moved, when its
            // vector grows.
            obj.reserve(members.size());
            auto& list = static_cast<typename Object::Container&>(obj);
            for (auto& [key, v] : members) {
                auto same = list.begin();
                while (same != list.end() && same->first != key) ++same;
                if (same != list.end())
                    same->second = std::move(v);
                else
                    list.emplace_back(std::move(key), std::move(v));
            }
        } else {
            for (auto& [key, v] : members) obj.insert_or_assign(std::move(key), std::move(v));
        }
        members.clear();
        return true;
    }

    bool array(BasicJson& out, int depth) {
        ++m_p;
        if (depth > m_maxDepth) return false;
        out = BasicJson(BasicJson::value_t::array);
        Array& items = *out.template get_ptr<Array*>();
        skipSpace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!value(items.emplace_back(), depth)) return false;
            bool more = false;
            if (!separator(']', more)) return false;
            if (!more) return true;
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u" at m_p.
    bool codeUnit(unsigned& unit) {
        if (m_end - m_p < 6 || m_p[0] != '\\' || m_p[1] != 'u') return false;
        unit = 0;
        for (int i = 2; i < 6; ++i) {
            int d = hexDigit(m_p[i]);
            if (d < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(d);
        }
        m_p += 6;
        return true;
    }

    static void appendUtf8(String& s, unsigned cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    bool escape(String& s) {
        if (m_end - m_p < 2) return false;
        char e = m_p[1];
        const char* plain = nullptr;
        switch (e) {
            case '"':
                plain = "\"";
                break;
            case '\\':
                plain = "\\";
                break;
            case '/':
                plain = "/";
                break;
            case 'b':
                plain = "\b";
                break;
            case 'f':
                plain = "\f";
                break;
            case 'n':
                plain = "\n";
                break;
            case 'r':
                plain = "\r";
                break;
            case 't':
                plain = "\t";
                break;
            case 'u':
                break;
            default:
                return false;
        }
        if (plain) {
            s.push_back(*plain);
            m_p += 2;
            return true;
        }
        unsigned unit = 0;
        if (!codeUnit(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (!codeUnit(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(s, unit);
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes at m_p (RFC 3629: no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    bool utf8(String& s) {
        auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(m_p[i]); };
        auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
        const unsigned char c = byte(0);
        const std::ptrdiff_t left = m_end - m_p;
        std::ptrdiff_t n = 0;
        if (in(c, 0xC2, 0xDF)) {
            n = left >= 2 && in(byte(1), 0x80, 0xBF) ? 2 : 0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            n = left >= 3 && in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            n = left >= 4 && in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
        }
        if (n == 0) return false;
        s.append(m_p, static_cast<std::size_t>(n));
        m_p += n;
        return true;
    }

    bool string(String& s) {
        ++m_p;
        s.clear();
        for (;;) {
            const char* run = m_p;
            while (m_p != m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_p;
            }
            s.append(run, static_cast<std::size_t>(m_p - run));
            if (m_p == m_end) return false;
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20) return false;
            if (!(c == '\\' ? escape(s) : utf8(s))) return false;
        }
    }

    static bool isDigit(const char* p, const char* end) { return p != end && *p >= '0' && *p <= '9'; }

    bool number(BasicJson& out) {
        const char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative) ++m_p;
        const char* digits = m_p;
        if (!isDigit(m_p, m_end)) return false;
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (isDigit(m_p, m_end)) ++m_p;
        }
        const char* integerEnd = m_p;
        bool fraction = false;
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (!isDigit(m_p, m_end)) return false;
            while (isDigit(m_p, m_end)) ++m_p;
            fraction = true;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!isDigit(m_p, m_end)) return false;
            while (isDigit(m_p, m_end)) ++m_p;
            fraction = true;
        }
        if (!fraction) {
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (const char* d = digits; d != integerEnd && fits; ++d) {
                const auto digit = static_cast<std::uint64_t>(*d - '0');
                fits = magnitude <= (UINT64_MAX - digit) / 10;
                magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative) {
                out = static_cast<typename BasicJson::number_unsigned_t>(magnitude);
                return true;
            }
            constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
            if (fits && magnitude <= kMostNegative) {
                out = static_cast<typename BasicJson::number_integer_t>(
                    magnitude == kMostNegative ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
                return true;
            }
        }
        // Fractions, exponents and integers out of range: a double, finite and not rounded to
        // zero from a non-zero text (those are left to the caller's parser).
        double d = 0;
        auto [end, ec] = std::from_chars(start, m_p, d);
        if (ec != std::errc() || end != m_p || !std::isfinite(d)) return false;
        out = static_cast<typename BasicJson::number_float_t>(d);
        return true;
    }
};

}  // namespace kit::internal
