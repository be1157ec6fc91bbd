#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The program's console: lines go to stdout, or into a capture in tests.
class Console {
public:
    static Console& shared();

    void log(std::string_view line);
    // Capture: while on, lines are kept (and not printed unless echo is set).
    void startCapture(bool echo = false);
    void stopCapture();
    std::vector<std::string> lines() const;
    void clear();
    bool contains(std::string_view line) const;
    // Index of the first captured line equal to `line`, or -1.
    int indexOf(std::string_view line) const;

private:
    mutable std::mutex m_mutex;
    bool m_capture = false;
    bool m_echo = false;
    std::vector<std::string> m_lines;
};

// Shorthand: kit::log("line").
void log(std::string_view line);

// Text from outside (a device's name, a file's contents) made safe to show on a terminal:
// control characters, DEL and backslashes become \xNN and \\ escapes; other bytes stay.
std::string escapeForConsole(std::string_view text);

}  // namespace kit
