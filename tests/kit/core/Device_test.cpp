/*
 * Checks that isValidLocale accepts only a lowercase language, optionally followed by an uppercase
 * or numeric region after "_" or "-", that ICU knows. Unknown codes, wrong case and encoding
 * suffixes are rejected.
 */
#include "kit/core/Device.h"

#include <gtest/gtest.h>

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

}  // namespace
