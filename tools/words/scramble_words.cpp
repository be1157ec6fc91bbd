// scramble_words WORDS.txt OUT.cpp: writes the C++ source of the scrambled word table.
// The file is rewritten only when its text changes, so an unchanged list rebuilds nothing.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "WordList.h"
#include "talk/Obfs.h"

// Reads the word list, refuses an empty one, and scrambles each word with Obfs. It emits C++
// source holding every scrambled byte in one flat array, kBytes, plus a running end offset per
// word in kEnds. The generated scrambledWordTable rebuilds one entry per word by slicing kBytes
// between consecutive ends. The source is compared with the file already at OUT.cpp and is written
// only when it differs.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scramble_words WORDS.txt OUT.cpp\n");
        return 2;
    }
    std::string error;
    const auto words = gen::readWordList(argv[1], error);
    if (!words) {
        std::fprintf(stderr, "scramble_words: %s\n", error.c_str());
        return 1;
    }
    // An empty list would leave kBytes and kEnds with no initializers, and C++ does not accept an
    // empty array.
    if (words->empty()) {
        std::fprintf(stderr, "scramble_words: %s holds no words\n", argv[1]);
        return 1;
    }

    const Obfs obfs;
    std::ostringstream src;
    src << "// Made by tools/words/scramble_words from resources/words.txt when the program is built.\n"
           "#include <cstddef>\n#include <cstdint>\n#include <iterator>\n\n#include \"talk/WordTable.h\"\n\nnamespace "
           "{\n\n"
           "const std::uint8_t kBytes[] = {";
    // Counts the bytes emitted so far and wraps kBytes at 16 per line; after each word it is that
    // word's end, e.g. words scrambling to 3 and 5 bytes give kEnds 3, 8.
    std::size_t total = 0;
    std::ostringstream ends;
    for (std::size_t w = 0; w < words->size(); ++w) {
        for (std::uint8_t b : obfs.scramble((*words)[w])) {
            src << (total % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(b) << ",";
            ++total;
        }
        ends << (w % 12 == 0 ? "\n    " : " ") << total << ",";
    }
    src << "\n};\n\n// Where each entry ends in kBytes.\nconst std::size_t kEnds[] = {" << ends.str() << "\n};\n\n"
        << "}  // namespace\n\n"
           "const std::vector<std::vector<std::uint8_t>>& scrambledWordTable() {\n"
           "    static const std::vector<std::vector<std::uint8_t>> table = [] {\n"
           "        std::vector<std::vector<std::uint8_t>> t;\n"
           "        t.reserve(std::size(kEnds));\n"
           "        std::size_t begin = 0;\n"
           "        for (std::size_t end : kEnds) {\n"
           "            t.emplace_back(kBytes + begin, kBytes + end);\n"
           "            begin = end;\n"
           "        }\n"
           "        return t;\n"
           "    }();\n"
           "    return table;\n"
           "}\n";

    const std::string text = src.str();
    {
        std::ifstream old(argv[2], std::ios::binary);
        std::stringstream current;
        current << old.rdbuf();
        // A missing OUT.cpp leaves old failed, so it falls through and is written.
        if (old && current.str() == text) return 0;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Closing flushes the stream, so a failed write shows up only after close().
    if (!out) {
        std::fprintf(stderr, "scramble_words: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
