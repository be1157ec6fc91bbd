#pragma once
#include <optional>
#include <string>

#include "kit/core/Clock.h"

namespace kit {

// Dates as text through ICU patterns ("dd, MMMM  HH:mm", "yyyy-MM-dd"). An empty locale is the
// device's locale; an empty time zone is the process's default zone.
std::string formatDate(Date date, const std::string& pattern, const std::string& locale = "",
                       const std::string& timeZone = "");
std::optional<Date> parseDate(const std::string& text, const std::string& pattern, const std::string& locale = "",
                              const std::string& timeZone = "");
// Sets the default time zone (an Olson id such as "Europe/Madrid"); tests use it.
void setDefaultTimeZone(const std::string& zoneId);
// Whole days from `from` to `to` in the Gregorian calendar of the default zone.
int daysBetween(Date from, Date to);

}  // namespace kit

namespace kit {

// The name of a language (ISO 639 code such as "en") in the language of `locale` (empty: the
// device's): "English", "inglés". Nothing when ICU knows no name for it.
std::optional<std::string> localizedLanguageName(const std::string& languageCode, const std::string& locale = "");

}  // namespace kit
