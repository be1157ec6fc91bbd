/*
 * Counts extended grapheme clusters by converting the UTF-8 text to ICU's UTF-16 string and
 * stepping a root-locale character break iterator across it, one count per boundary after the
 * start.
 */
#include "kit/core/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace kit {

std::size_t graphemeCount(std::string_view utf8) {
    if (utf8.empty()) return 0;
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator, code points are counted instead, so a flag then counts twice.
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(text.countChar32());
    it->setText(text);
    std::size_t n = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
    return n;
}

}  // namespace kit
