#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The program's console: lines go to stdout, or into a capture in tests. Lines often carry text
// from outside (a server's reply, a file's name): whatever the line holds, it reaches the terminal
// as consoleText writes it, so none can recolour, clear or reorder the terminal, nor pass for a
// line of the program's own.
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
// control characters, DEL, bytes that are no UTF-8 (a raw 0x9B, which a terminal may take for a
// C1 control) and backslashes become \xNN and \\ escapes, the C1 controls and the characters
// that reorder text (right-to-left overrides, isolates and marks) \u{NNNN}; other characters stay.
std::string escapeForConsole(std::string_view text);

// The same without the backslashes, and keeping line breaks and tabs with LineBreaks::Keep (which
// consoleText builds on).
enum class LineBreaks { Escape, Keep };
std::string escapeControls(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escape);

// What the console writes for one line: escapeControls keeping line breaks and tabs, and every
// line after the first marked as the continuation of the line above, with kContinuation before
// it. A server's text that holds a line break ("...\nNotification: Veilvox - forged line") so
// cannot start a line that reads as the program's own.
inline constexpr std::string_view kContinuation = "  | ";
std::string consoleText(std::string_view line);

}  // namespace kit
