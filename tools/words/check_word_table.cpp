// check_word_table WORDS.txt: reveals the compiled word table and compares it, entry by
// entry, with the list it was made from. A mismatch fails the build.
#include <cstdio>
#include <string>

#include "WordList.h"
#include "talk/Obfs.h"
#include "talk/WordTable.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_word_table WORDS.txt\n");
        return 2;
    }
    std::string error;
    const auto words = gen::readWordList(argv[1], error);
    if (!words) {
        std::fprintf(stderr, "check_word_table: %s\n", error.c_str());
        return 1;
    }
    const auto& table = scrambledWordTable();
    if (table.size() != words->size()) {
        std::fprintf(stderr, "check_word_table: the table has %zu entries, the list %zu words\n", table.size(),
                     words->size());
        return 1;
    }
    const Obfs obfs;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string word = obfs.reveal(table[i]);
        if (word != (*words)[i]) {
            std::fprintf(stderr, "check_word_table: entry %zu reveals as \"%s\", the list says \"%s\"\n", i,
                         word.c_str(), (*words)[i].c_str());
            return 1;
        }
        // No entry may hold its word in plain text.
        if (std::string(table[i].begin(), table[i].end()) == word) {
            std::fprintf(stderr, "check_word_table: entry %zu is not scrambled\n", i);
            return 1;
        }
    }
    return 0;
}
