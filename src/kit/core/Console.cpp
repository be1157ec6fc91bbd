#include "kit/core/Console.h"

#include <cstdio>

namespace kit {

Console& Console::shared() {
    static auto* console = new Console();  // lives for the whole process
    return *console;
}

void Console::log(std::string_view raw) {
    const std::string line = escapeControls(raw, LineBreaks::Keep);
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
// The length of the UTF-8 sequence at text[i] when it is a C1 control (U+0080-U+009F) or a
// character that reorders text on a terminal (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069); else 0. `code` is its code point.
std::size_t reorderingOrC1(std::string_view text, std::size_t i, unsigned& code) {
    auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned a = at(i), b = at(i + 1), c = at(i + 2);
    if (a == 0xc2 && b >= 0x80 && b <= 0x9f) {
        code = b;
        return 2;
    }
    if (a == 0xd8 && b == 0x9c) {
        code = 0x61c;
        return 2;
    }
    if (a == 0xe2 && (b & 0xc0) == 0x80 && (c & 0xc0) == 0x80) {
        code = 0x2000 | (b & 0x3f) << 6 | (c & 0x3f);
        if (code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
            (code >= 0x2066 && code <= 0x2069))
            return 3;
    }
    return 0;
}

std::string escaped(std::string_view text, bool backslashes, bool keepLineBreaks) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        unsigned code = 0;
        if (c == '\\' && backslashes) {
            out += "\\\\";
        } else if (keepLineBreaks && (c == '\n' || c == '\t')) {
            out += text[i];
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (std::size_t len = c >= 0xc2 ? reorderingOrC1(text, i, code) : 0; len > 0) {
            out += "\\u{";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
            out += '}';
            i += len - 1;
        } else {
            out += text[i];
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

}  // namespace kit
