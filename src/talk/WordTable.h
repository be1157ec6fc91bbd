#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The scrambled word table, made from resources/words.txt when the program is built
// (the definition is generated). Built once, on first use, safely from any thread.
const std::vector<std::vector<std::uint8_t>>& scrambledWordTable();

// Building a talker's word list and choosing its words and marks.
class WordTable {
public:
    using Table = std::vector<std::vector<std::uint8_t>>;

    // Reveals every entry of `table`, in table order, appending the words to `resultList`.
    static void buildWordList(std::vector<std::string>& resultList, const Table& table = scrambledWordTable());
    // An entry of `resultList` drawn uniformly, logging "position in array is N".
    // An empty list gives the empty text and logs nothing.
    static std::string randomWord(const std::vector<std::string>& resultList);
    // A mark drawn from the chances of the mark table.
    static std::string wordMark();
    // The mark of row `r` (0 to 129); the empty text for no mark.
    static std::string wordMark(std::uint32_t r);

    static constexpr std::uint32_t kMarkRows = 130;
};
