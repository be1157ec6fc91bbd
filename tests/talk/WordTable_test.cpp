/*
 * Tests the built-in word table and the Obfs helper that hides its entries. tableOf scrambles each
 * word with a fresh Obfs, and buildWordList reveals the entries back in order and appends them.
 * Revealing combines each byte with the key solt, restarting the key after its last byte, and
 * turns invalid UTF-8 into replacement characters. wordMark maps a row to a mark, drawing the row
 * from the shared random source when none is given. randomWord draws an index and logs it. The
 * program's table must equal the committed word list and be built only once across threads.
 */
#include "talk/WordTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Random.h"
#include "talk/Obfs.h"

namespace {

using Bytes = Obfs::Bytes;

// Copies the characters as bytes so they can be compared with a table entry.
Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Every entry is scrambled by its own fresh Obfs, which works because every instance holds the
// same key.
WordTable::Table tableOf(const std::vector<std::string>& words) {
    const Obfs obfs;
    WordTable::Table table;
    for (const auto& w : words) table.push_back(obfs.scramble(w));
    return table;
}

class WordTableTest : public kit::test::KitTest {};

// Two separate instances have the same non-empty key, so the key is fixed for the run. The coded
// list starts with one empty entry and the returned list starts empty.
TEST_F(WordTableTest, NewObfsHoldsARunTimeKeyAndTheInitialLists) {
    const Obfs a, b;
    EXPECT_FALSE(a.solt.empty());
    EXPECT_EQ(a.solt, b.solt);
    ASSERT_EQ(a.codedList.size(), 1u);
    EXPECT_TRUE(a.codedList[0].empty());
    EXPECT_TRUE(a.returnedList.empty());
}

// "Ghost" appears twice: duplicates are kept and the order is preserved. Multi-byte UTF-8 words
// come back unchanged.
TEST_F(WordTableTest, TableRevealsBackToItsWordsInOrderIncludingNonAscii) {
    const std::vector<std::string> words = {"Señor", "café", "Müller",     "Zürich", "Ghost", "Ångström",
                                            "北京",  "Ψυχή", "\U0001F47B", "Ghost",  "x"};
    const WordTable::Table table = tableOf(words);
    // The table does not hold the words themselves.
    for (size_t i = 0; i < words.size(); ++i) EXPECT_NE(table[i], bytesOf(words[i])) << words[i];

    std::vector<std::string> resultList;
    WordTable::buildWordList(resultList, table);
    EXPECT_EQ(resultList, words);
}

// buildWordList appends after what the list already holds.
TEST_F(WordTableTest, BuildingAppendsToWhatTheListHolds) {
    std::vector<std::string> resultList = {"already"};
    WordTable::buildWordList(resultList, tableOf({"one", "two"}));
    EXPECT_EQ(resultList, (std::vector<std::string>{"already", "one", "two"}));
}

// Worked case: 'z' at position 2 is combined with key byte 0, 'a', and 'v' at position 4 with 'a'
// again.
TEST_F(WordTableTest, KeyRepeatsFromItsFirstByteAfterItsLast) {
    Obfs obfs;
    obfs.solt = "ab";
    // Position 2 (= key length) is combined with key byte 0 again, position 3 with byte 1.
    const Bytes entry = {'x' ^ 'a', 'y' ^ 'b', 'z' ^ 'a', 'w' ^ 'b', 'v' ^ 'a'};
    EXPECT_EQ(obfs.reveal(entry), "xyzwv");
    // An entry shorter than the key uses only the key's first bytes.
    obfs.solt = "KEYLONGERTHANWORD";
    EXPECT_EQ(obfs.reveal({'h' ^ 'K', 'i' ^ 'E'}), "hi");
}

TEST_F(WordTableTest, EmptyEntryRevealsToEmptyTextWhateverTheKey) {
    for (const std::string key : {"", "k", "NocturneLedger"}) {
        Obfs obfs;
        obfs.solt = key;
        EXPECT_EQ(obfs.reveal({}), "") << key;
    }
}

TEST_F(WordTableTest, EmptyKeyLeavesTheBytesAsTheyAre) {
    Obfs obfs;
    obfs.solt.clear();
    EXPECT_EQ(obfs.reveal(bytesOf("plain")), "plain");
}

// Each invalid byte becomes U+FFFD, whose UTF-8 is EF BF BD. An overlong C0 80 gives two of them,
// one per byte, while the valid pair C3 B1 decodes to ñ.
TEST_F(WordTableTest, BytesThatAreNotUtf8RevealAsReplacementCharacters) {
    Obfs obfs;
    obfs.solt = std::string(1, '\0');  // XOR with 0: the entry is the output
    EXPECT_EQ(obfs.reveal({'o', 'k', 0xFF}), "ok\xEF\xBF\xBD");
    EXPECT_EQ(obfs.reveal({0xC3}), "\xEF\xBF\xBD");                    // cut-off sequence
    EXPECT_EQ(obfs.reveal({0xC0, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
    EXPECT_EQ(obfs.reveal({0xC3, 0xB1}), "ñ");
}

struct MarkCase {
    std::uint32_t r;
    const char* mark;
};

// Rows 0–4, 5–9, 10–18, 19–21, 22–27, 28–29, 30–36, 37–41, 42–47, 48–50, 51–54 and 55–61 each give
// one mark, and rows from 62 up give none. Each range is checked at both ends.
TEST_F(WordTableTest, MarkTableMapsEachRowToItsMark) {
    const MarkCase cases[] = {
        {0, " \U0001F4DB"},
        {4, " \U0001F4DB"},
        {5, " \u26A0\uFE0F"},
        {9, " \u26A0\uFE0F"},
        {10, " \u2757\uFE0F"},
        {18, " \u2757\uFE0F"},
        {19, " \U0001F531"},
        {21, " \U0001F531"},
        {22, " \U0001F56F"},
        {27, " \U0001F56F"},
        {28, " \U0001F5A4"},
        {29, " \U0001F5A4"},
        {30, " \U0001F5DD"},
        {36, " \U0001F5DD"},
        {37, " \u23F3"},
        {41, " \u23F3"},
        {42, " \U0001F39A"},
        {47, " \U0001F39A"},
        {48, " \U0001F48E"},
        {50, " \U0001F48E"},
        {51, " \U0001F9DA"},
        {54, " \U0001F9DA"},
        {55, " \U0001F47C"},
        {61, " \U0001F47C"},
        {62, ""},
        {100, ""},
        {129, ""},
    };
    for (const MarkCase& c : cases) EXPECT_EQ(WordTable::wordMark(c.r), c.mark) << "r = " << c.r;
}

// The marked rows add up to 62 and the unmarked to 68, so kMarkRows is 130. A random row therefore
// carries a mark 62 times in 130.
TEST_F(WordTableTest, MarkChancesAddUpToTheTable) {
    std::map<std::string, int> count;
    for (std::uint32_t r = 0; r < WordTable::kMarkRows; ++r) ++count[WordTable::wordMark(r)];
    const std::map<std::string, int> expected = {
        {" \U0001F4DB", 5}, {" \u26A0\uFE0F", 5}, {" \u2757\uFE0F", 9}, {" \U0001F531", 3},
        {" \U0001F56F", 6}, {" \U0001F5A4", 2},   {" \U0001F5DD", 7},   {" \u23F3", 5},
        {" \U0001F39A", 6}, {" \U0001F48E", 3},   {" \U0001F9DA", 4},   {" \U0001F47C", 7},
        {"", 68},
    };
    EXPECT_EQ(count, expected);
}

// Reseeding repeats the draw, so wordMark() takes its row as uniform(kMarkRows) from the shared
// source.
TEST_F(WordTableTest, WordMarkDrawsItsRowFromTheSharedRandom) {
    for (std::uint64_t seed : {1u, 7u, 42u, 1234u}) {
        kit::Random::shared().seed(seed);
        const std::uint32_t r = kit::Random::shared().uniform(WordTable::kMarkRows);
        kit::Random::shared().seed(seed);
        EXPECT_EQ(WordTable::wordMark(), WordTable::wordMark(r)) << seed;
    }
}

// Each call logs one line with the drawn index.
TEST_F(WordTableTest, OneWordListAlwaysGivesThatWordAtPositionZero) {
    const std::vector<std::string> list = {"Señor"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(WordTable::randomWord(list), "Señor");
    const auto lines = kit::Console::shared().lines();
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& line : lines) EXPECT_EQ(line, "position in array is 0");
}

// The 50 draws of uniform(7) from seed 99 are recorded first and then replayed. Each randomWord
// call must consume exactly one such draw and return that entry. With this seed all seven entries
// come up.
TEST_F(WordTableTest, RandomWordReturnsTheDrawnEntryAndLogsItsPosition) {
    const std::vector<std::string> list = {"a", "b", "c", "d", "e", "f", "g"};
    kit::Random::shared().seed(99);
    std::vector<std::uint32_t> draws;
    for (int i = 0; i < 50; ++i) draws.push_back(kit::Random::shared().uniform(7));
    kit::Random::shared().seed(99);
    kit::Console::shared().clear();
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string word = WordTable::randomWord(list);
        EXPECT_EQ(word, list[draws[i]]);
        seen.insert(word);
    }
    EXPECT_EQ(seen.size(), list.size());  // every entry can come
    const auto lines = kit::Console::shared().lines();
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "position in array is " + std::to_string(draws[0]));
}

// An empty list gives "" and logs nothing.
TEST_F(WordTableTest, EmptyListGivesNoWordAndLogsNothing) {
    EXPECT_EQ(WordTable::randomWord({}), "");
    EXPECT_TRUE(kit::Console::shared().lines().empty());
}

// The table compiled into the program is the committed word list.
TEST_F(WordTableTest, ProgramTableIsTheShippedWordList) {
    // UMBRA_SOURCE_DIR comes from the build. Empty lines are skipped, and the 2061 words must all
    // differ.
    std::ifstream in(std::string(UMBRA_SOURCE_DIR) + "/resources/words.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) words.push_back(line);
    ASSERT_EQ(words.size(), 2061u);
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), words.size());

    std::vector<std::string> resultList;
    WordTable::buildWordList(resultList);
    EXPECT_EQ(resultList, words);
    for (const std::string w : {"Señor", "Café", "Müller"})
        EXPECT_NE(std::find(resultList.begin(), resultList.end(), w), resultList.end()) << w;
}

// Both threads ask for the table at once. Both must get the same address, and a later call too, so
// a single table is made.
TEST_F(WordTableTest, TableIsMadeOnceEvenWhenTwoThreadsAskTogether) {
    const WordTable::Table* seen[2] = {nullptr, nullptr};
    std::thread t1([&] { seen[0] = &scrambledWordTable(); });
    std::thread t2([&] { seen[1] = &scrambledWordTable(); });
    t1.join();
    t2.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &scrambledWordTable());
}

}  // namespace
