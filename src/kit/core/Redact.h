#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Texts built from what a server sent may quote the keys the program sent it, whole or in part
// ("client key sk-SECRETC... rejected"). This replaces, in `text`, every stretch made of pieces of
// one of `secrets` (pieces of at least kMinSecretPiece characters, or the whole secret when it is
// shorter) by `mask`. Secrets shorter than kMinSecret characters are left alone: they would mask
// ordinary words.
inline constexpr std::size_t kMinSecret = 4;
inline constexpr std::size_t kMinSecretPiece = 6;
std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets, std::string_view mask);

}  // namespace kit
