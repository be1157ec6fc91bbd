#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Texts built from what a server sent may quote the keys the program sent it, whole or in part
// ("client key sk-SECRETC... rejected"). This replaces, in `text`, every stretch made of pieces of
// one of `secrets` (pieces of at least kMinSecretPiece characters, or the whole secret when it is
// shorter), in any case of letters, by `mask`. Secrets shorter than kMinSecret characters are left
// alone: they would mask ordinary words.
inline constexpr std::size_t kMinSecret = 4;
inline constexpr std::size_t kMinSecretPiece = 6;
std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets, std::string_view mask);

// Whether `text` spells out a large part of one of `secrets` (half of it, and at least
// kMinSecretEcho characters or the whole of a shorter one), however it is cut: pieces of
// kMinEchoPiece characters or more, each following on from the one before in the secret and
// standing close after it in the text (at most kMaxEchoGap characters between), in any case of
// letters. Such a text is not shown at all: masking only the pieces longer than kMinSecretPiece
// would leave the secret readable from the short ones.
inline constexpr std::size_t kMinEchoPiece = 3;
inline constexpr std::size_t kMaxEchoGap = 32;
inline constexpr std::size_t kMinSecretEcho = 8;
bool echoesSecret(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace kit
