#include "kit/core/Console.h"

#include <cstdio>

namespace kit {

Console& Console::shared() {
    static auto* console = new Console();  // lives for the whole process
    return *console;
}

void Console::log(std::string_view line) {
    std::lock_guard lock(m_mutex);
    if (m_capture) m_lines.emplace_back(line);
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

std::string escapeForConsole(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace kit
