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

// Whether `text` spells out half of one of `secrets` (those that are secrets: isSecret), forwards
// or backwards, however it is cut or disguised. The text is read in a normalised copy that keeps
// only letters and digits (ASCII, and their full-width forms), in one case: spaces of every kind,
// zero-width and other format characters, punctuation and whatever else a server puts between
// the characters fall away, so "s k _ 7 Q", "sk\u200B7Q" and "sk 7Q m2" all read "sk7q"; for a
// secret that holds punctuation ("sk-..."), also in a copy that keeps that punctuation. In a copy,
// pieces of the secret (kMinEchoPiece characters or more) in any order and at any distance from
// each other cover half of the secret as that copy reads it; or pieces of the secret read
// backwards do. The longer the reply, the longer a piece must be: pieces that a reply of random
// letters and digits of that length would hold by chance prove nothing (so long replies of code
// or base64 are shown), but a piece is never longer than half of the secret, which is found
// whole. Such a text is not shown at all: masking only the pieces longer than kMinSecretPiece
// would leave the secret readable from the short ones.
inline constexpr std::size_t kMinEchoPiece = 3;
bool echoesSecret(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace kit
