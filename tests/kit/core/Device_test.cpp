#include "kit/core/Device.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(kit::escapeForConsole("ak8975"), "ak8975");
    EXPECT_EQ(kit::escapeForConsole("a\x1b[2Jb\\c\n\x7f"), "a\\x1b[2Jb\\\\c\\x0a\\x7f");
    EXPECT_EQ(kit::escapeForConsole("µT"), "µT");  // UTF-8 stays readable
}

}  // namespace
