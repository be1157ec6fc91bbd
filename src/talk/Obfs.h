#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Turns entries of the scrambled word table back into words. Every byte of an entry is the
// word's UTF-8 byte XOR the key byte at the same position, the key repeating as often as
// needed. The key is assembled when the object is made and lives only in the object.
class Obfs {
public:
    using Bytes = std::vector<std::uint8_t>;

    Obfs();

    // One entry back to its word. An empty entry gives the empty text; bytes that do not form
    // UTF-8 after unscrambling come out as U+FFFD rather than as broken text.
    std::string reveal(const Bytes& bytes) const;
    // The same XOR applied to a word: what the build writes into the table.
    Bytes scramble(std::string_view word) const;

    Bytes applyKey(const std::uint8_t* data, std::size_t size) const;
    // Replaces every byte sequence that is not well-formed UTF-8 with U+FFFD.
    static std::string sanitizedUtf8(std::string_view bytes);

    std::vector<Bytes> codedList{Bytes{}};
    std::string solt;
    std::vector<std::string> returnedList;
};
