#include "kit/core/Console.h"

#include <cstdio>

namespace kit {

Console& Console::shared() {
    static auto* console = new Console();  // lives for the whole process
    return *console;
}

void Console::log(std::string_view raw) {
    const std::string line = consoleText(raw);
    std::lock_guard lock(m_mutex);
    if (m_capture) m_lines.push_back(line);
    if (!m_capture || m_echo) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void Console::startCapture(bool echo) {
    std::lock_guard lock(m_mutex);
    m_capture = true;
    m_echo = echo;
    m_lines.clear();
}

void Console::stopCapture() {
    std::lock_guard lock(m_mutex);
    m_capture = false;
    m_lines.clear();
}

std::vector<std::string> Console::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void Console::clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

bool Console::contains(std::string_view line) const {
    return indexOf(line) >= 0;
}

int Console::indexOf(std::string_view line) const {
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i] == line) return static_cast<int>(i);
    return -1;
}

void log(std::string_view line) {
    Console::shared().log(line);
}

namespace {
// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII), or 0 when the byte there
// starts none: a stray continuation byte (a raw C1 control such as 0x9B), an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned a = at(i);
    if (a < 0x80) return 1;
    // The length the first byte announces, and the range of the second byte that excludes the
    // overlong forms, the surrogates and what lies past U+10FFFF.
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xbf;
    if (a >= 0xc2 && a <= 0xdf) {
        len = 2;
    } else if (a >= 0xe0 && a <= 0xef) {
        len = 3;
        if (a == 0xe0) lo = 0xa0;
        if (a == 0xed) hi = 0x9f;
    } else if (a >= 0xf0 && a <= 0xf4) {
        len = 4;
        if (a == 0xf0) lo = 0x90;
        if (a == 0xf4) hi = 0x8f;
    } else {
        return 0;
    }
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((at(i + k) & 0xc0) != 0x80) return 0;
    return len;
}

// Whether the character `code` (of a well-formed sequence) is a C1 control (U+0080-U+009F) or a
// character that reorders text on a terminal (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069).
bool reorderingOrC1(unsigned code) {
    return (code >= 0x80 && code <= 0x9f) || code == 0x61c || code == 0x200e || code == 0x200f ||
           (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

unsigned codePointAt(std::string_view text, std::size_t i, std::size_t len) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (len == 2) return (byte(0) & 0x1fu) << 6 | (byte(1) & 0x3fu);
    if (len == 3) return (byte(0) & 0x0fu) << 12 | (byte(1) & 0x3fu) << 6 | (byte(2) & 0x3fu);
    return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3fu) << 12 | (byte(2) & 0x3fu) << 6 | (byte(3) & 0x3fu);
}

std::string escaped(std::string_view text, bool backslashes, bool keepLineBreaks) {
    static constexpr char kHex[] = "0123456789abcdef";
    auto byteEscape = [](std::string& out, unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' && backslashes) {
            out += "\\\\";
        } else if (keepLineBreaks && (c == '\n' || c == '\t')) {
            out += text[i];
        } else if (c < 0x20 || c == 0x7f) {
            byteEscape(out, c);
        } else if (c < 0x80) {
            out += text[i];
        } else if (const std::size_t len = utf8SequenceAt(text, i); len == 0) {
            byteEscape(out, c);  // no UTF-8: a terminal may read it as a C1 control
        } else if (const unsigned code = codePointAt(text, i, len); reorderingOrC1(code)) {
            out += "\\u{";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
            out += '}';
            i += len - 1;
        } else {
            out.append(text.substr(i, len));
            i += len - 1;
        }
    }
    return out;
}
}  // namespace

std::string escapeForConsole(std::string_view text) {
    return escaped(text, true, false);
}

std::string escapeControls(std::string_view text, LineBreaks lineBreaks) {
    return escaped(text, false, lineBreaks == LineBreaks::Keep);
}

std::string consoleText(std::string_view line) {
    std::string text = escapeControls(line, LineBreaks::Keep);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out += kContinuation;
    }
    return out;
}

}  // namespace kit
