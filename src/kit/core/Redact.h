#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Whether `key` is a secret to keep out of what the program shows: a key of at least kMinSecret
// characters that mixes two kinds of them (small letters, capitals, digits), as generated keys
// do. A shorter one ("none", "test"), or one spelled in words ("sk-no-key-required",
// "NOT-NEEDED-HERE": the placeholders local servers are run with), is none: masking it, or
// looking for its pieces in replies, would catch ordinary words ("the key ... is required").
inline constexpr std::size_t kMinSecret = 16;
bool isSecret(std::string_view key);

// Texts built from what a server sent may quote the keys the program sent it, whole or in part
// ("client key sk-SECRETC... rejected"). This replaces, in `text`, every stretch made of pieces of
// one of `secrets` (pieces of at least kMinSecretPiece characters), in any case of letters, by
// `mask`. Keys that are no secrets (isSecret) are left alone.
inline constexpr std::size_t kMinSecretPiece = 6;
std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets, std::string_view mask);

// Whether `text` spells out half of one of `secrets` (those that are secrets: isSecret), however
// it is cut: the positions of the secret that pieces of the text of kMinEchoPiece characters or
// more cover, in any case of letters, in any order and at any distance from each other, also
// where the text spells it one character a word ("s k - 1 2 3"). Such a text is not shown at all:
// masking only the pieces longer than kMinSecretPiece would leave the secret readable from the
// short ones.
inline constexpr std::size_t kMinEchoPiece = 3;
bool echoesSecret(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace kit
