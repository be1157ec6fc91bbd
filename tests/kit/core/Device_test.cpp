#include "kit/core/Device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/Console.h"

namespace {

TEST(DeviceTest, LocalesAreALanguageAndAnOptionalRegionThatIcuKnows) {
    struct Case {
        const char* locale;
        bool valid;
    };
    for (const auto& c :
         {Case{"en_US", true}, Case{"en", true}, Case{"es-ES", true}, Case{"es_419", true}, Case{"ka_GE", true},
          Case{"xx_QQ", false}, Case{"en_QQ", false}, Case{"en_us", false}, Case{"EN_US", false}, Case{"e", false},
          Case{"english", false}, Case{"", false}, Case{"en_US.UTF-8", false}, Case{"en_", false}})
        EXPECT_EQ(kit::DeviceProfile::isValidLocale(c.locale), c.valid) << c.locale;
}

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
        {"line breaks and tabs", "a\nb\tc", "a\\x0ab\\x09c", "a\nb\tc"},
        {"backslashes", "a\\b", "a\\\\b", "a\\b"},
        {"a right-to-left override", "file\u202Etxt.exe", "file\\u{202e}txt.exe", "file\\u{202e}txt.exe"},
        {"isolates and marks", "\u2066a\u2069\u200F\u061C", "\\u{2066}a\\u{2069}\\u{200f}\\u{061c}",
         "\\u{2066}a\\u{2069}\\u{200f}\\u{061c}"},
        {"a C1 control", "a\u009Bb", "a\\u{009b}b", "a\\u{009b}b"},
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

}  // namespace
