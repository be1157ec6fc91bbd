#pragma once
#include <cstddef>
#include <string_view>

namespace kit {

// User-perceived characters (extended grapheme clusters) of a UTF-8 text: an emoji with its
// variation selector, a letter with combining marks or a flag counts once.
std::size_t graphemeCount(std::string_view utf8);

}  // namespace kit
