#include "kit/core/DateFormat.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "kit/core/Device.h"

namespace kit {

namespace {
icu::Locale localeFor(const std::string& id) {
    std::string l = id.empty() ? Device::current().locale : id;
    auto dot = l.find_first_of(".@");
    if (dot != std::string::npos) l = l.substr(0, dot);
    return icu::Locale::createCanonical(l.c_str());
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern, const std::string& locale,
                                                  const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    auto fmt =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), localeFor(locale), status);
    if (U_FAILURE(status)) return nullptr;
    if (!timeZone.empty()) fmt->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    return fmt;
}
// Bumped when the default time zone changes: a formatter made for it no longer fits.
std::atomic<unsigned> g_defaultZoneGeneration{0};

// The formatter a thread made last, kept for the next date in the same pattern, locale and zone
// (making one loads ICU's locale data and costs far more than formatting a date).
// Its last text is kept too: saves in a row stamp the same minute.
struct KeptDateFormat {
    std::string pattern, locale, timeZone;
    unsigned zoneGeneration = 0;
    std::unique_ptr<icu::SimpleDateFormat> format;
    // Without a fraction of a second in the pattern ('S', or 'A': milliseconds in the day), dates
    // in the same second read the same (zones change their offsets at whole seconds).
    bool wholeSeconds = false;
    bool hasText = false;
    double textKey = 0;  // the date of `text`, in milliseconds or whole seconds
    std::string text;
};

KeptDateFormat* keptFormat(const std::string& pattern, const std::string& locale, const std::string& timeZone) {
    thread_local KeptDateFormat kept;
    const std::string& localeId = locale.empty() ? Device::current().locale : locale;
    const unsigned generation = g_defaultZoneGeneration.load();
    if (!kept.format || kept.pattern != pattern || kept.locale != localeId || kept.timeZone != timeZone ||
        kept.zoneGeneration != generation) {
        kept.format = makeFormat(pattern, localeId, timeZone);
        kept.pattern = pattern;
        kept.locale = localeId;
        kept.timeZone = timeZone;
        kept.zoneGeneration = generation;
        kept.wholeSeconds = pattern.find_first_of("SA") == std::string::npos;
        kept.hasText = false;
    }
    return kept.format ? &kept : nullptr;
}
}  // namespace

std::string formatDate(Date date, const std::string& pattern, const std::string& locale, const std::string& timeZone) {
    auto* kept = keptFormat(pattern, locale, timeZone);
    if (!kept) return {};
    const double ms = date * 1000.0;
    const double key = kept->wholeSeconds ? std::floor(date) : ms;
    if (kept->hasText && kept->textKey == key) return kept->text;
    icu::UnicodeString out;
    kept->format->format(static_cast<UDate>(ms), out);
    std::string s;
    out.toUTF8String(s);
    kept->text = s;
    kept->textKey = key;
    kept->hasText = true;
    return s;
}

std::optional<Date> parseDate(const std::string& text, const std::string& pattern, const std::string& locale,
                              const std::string& timeZone) {
    auto fmt = makeFormat(pattern, locale, timeZone);
    if (!fmt) return std::nullopt;
    fmt->setLenient(false);
    UErrorCode status = U_ZERO_ERROR;
    UDate d = fmt->parse(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return std::nullopt;
    return d / 1000.0;
}

void setDefaultTimeZone(const std::string& zoneId) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    ++g_defaultZoneGeneration;
}

int daysBetween(Date from, Date to) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(status);
    if (U_FAILURE(status)) return static_cast<int>(std::floor((to - from) / 86400.0));
    cal.setTime(static_cast<UDate>(from * 1000.0), status);
    int32_t days = cal.fieldDifference(static_cast<UDate>(to * 1000.0), UCAL_DATE, status);
    if (U_FAILURE(status)) return static_cast<int>(std::floor((to - from) / 86400.0));
    return days;
}

}  // namespace kit

namespace kit {

std::optional<std::string> localizedLanguageName(const std::string& languageCode, const std::string& locale) {
    icu::Locale in = localeFor(locale);
    icu::UnicodeString name;
    icu::Locale(languageCode.c_str()).getDisplayLanguage(in, name);
    std::string out;
    name.toUTF8String(out);
    if (out.empty() || out == languageCode) return std::nullopt;
    return out;
}

}  // namespace kit
