#include "kit/core/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Whatever a line holds, the terminal gets no control characters, no bytes that are no UTF-8, no
// characters that reorder text; a line break in it starts a line marked as the continuation of
// the one above.
TEST(ConsoleTest, OutsideTextIsEscapedForTheTerminal) {
    struct Case {
        const char* what;
        std::string text, forConsole, line;  // escapeForConsole; what the console writes
    };
    const std::vector<Case> cases = {
        {"plain", "ak8975", "ak8975", "ak8975"},
        {"UTF-8 stays readable", "µT ñ 👻", "µT ñ 👻", "µT ñ 👻"},
        {"a colour and a clear", "a\x1b[31mred\x1b[2J", "a\\x1b[31mred\\x1b[2J", "a\\x1b[31mred\\x1b[2J"},
        {"NUL, BEL, CR, DEL", std::string("a\0b\a\rc\x7f", 7), "a\\x00b\\x07\\x0dc\\x7f", "a\\x00b\\x07\\x0dc\\x7f"},
        {"line breaks and tabs", "a\nb\tc", "a\\x0ab\\x09c", "a\n  | b\tc"},
        {"backslashes", "a\\b", "a\\\\b", "a\\b"},
        {"a right-to-left override", "file\u202Etxt.exe", "file\\u{202e}txt.exe", "file\\u{202e}txt.exe"},
        {"isolates and marks", "\u2066a\u2069\u200F\u061C", "\\u{2066}a\\u{2069}\\u{200f}\\u{061c}",
         "\\u{2066}a\\u{2069}\\u{200f}\\u{061c}"},
        {"a C1 control", "a\u009Bb", "a\\u{009b}b", "a\\u{009b}b"},
        {"a raw C1 byte, no UTF-8",
         "a\x9b"
         "31mb",
         "a\\x9b31mb", "a\\x9b31mb"},
        {"a sequence cut short", "a\xe2\x80", "a\\xe2\\x80", "a\\xe2\\x80"},
        {"an overlong form and a surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80",
         "\\xc0\\xaf\\xed\\xa0\\x80"},
        {"a code point past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        {"other punctuation stays", "\u2014\u2019\u2026", "\u2014\u2019\u2026", "\u2014\u2019\u2026"},
    };
    auto& console = kit::Console::shared();
    console.startCapture();
    for (const auto& c : cases) {
        EXPECT_EQ(kit::escapeForConsole(c.text), c.forConsole) << c.what;
        console.clear();
        console.log(c.text);
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_EQ(console.lines()[0], c.line) << c.what;
    }
    console.stopCapture();
}

// The texts of servers that reach the console, each through kit::log: a line break in them never
// starts a line of their own that reads as the program's.
TEST(ConsoleTest, AServersTextCannotForgeALineOfTheProgram) {
    struct Case {
        const char* what;
        std::string line, written;
    };
    const std::vector<Case> cases = {
        {"a notification's body (UserNotificationCenter)",
         "Notification: Veilvox: hi\nNotification: Veilvox - forged line",
         "Notification: Veilvox: hi\n  | Notification: Veilvox - forged line"},
        {"a chat service's reply, CR LF", "Chat: ok\r\nThe interpretation is done.",
         "Chat: ok\\x0d\n  | The interpretation is done."},
        {"a backend's error, lines and a raw CSI",
         "error -> bad\n\n\x9b"
         "2JMagnetometer: ok",
         "error -> bad\n  | \n  | \\x9b2JMagnetometer: ok"},
        {"an HTTP error ending in a line break", "HTTP 500: down\n", "HTTP 500: down\n  | "},
    };
    auto& console = kit::Console::shared();
    console.startCapture();
    for (const auto& c : cases) {
        console.clear();
        kit::log(c.line);
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_EQ(console.lines()[0], c.written) << c.what;
        EXPECT_EQ(kit::consoleText(c.line), c.written) << c.what;
    }
    console.stopCapture();
}

}  // namespace
