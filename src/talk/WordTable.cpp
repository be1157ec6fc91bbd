#include "talk/WordTable.h"

#include <fmt/format.h>

#include "kit/core/Console.h"
#include "kit/core/Random.h"
#include "talk/Obfs.h"

namespace {

struct MarkRow {
    std::uint32_t last;  // the row covers r up to and including this value
    const char* mark;
};

// Chances out of 130; rows 62 to 129 carry no mark.
constexpr MarkRow kMarks[] = {
    {4, " \U0001F4DB"},     // name badge
    {9, " \u26A0\uFE0F"},   // warning sign
    {18, " \u2757\uFE0F"},  // exclamation mark
    {21, " \U0001F531"},    // trident
    {27, " \U0001F56F"},    // candle
    {29, " \U0001F5A4"},    // black heart
    {36, " \U0001F5DD"},    // old key
    {41, " \u23F3"},        // hourglass
    {47, " \U0001F39A"},    // level slider
    {50, " \U0001F48E"},    // gem
    {54, " \U0001F9DA"},    // fairy
    {61, " \U0001F47C"},    // baby angel
};

}  // namespace

void WordTable::buildWordList(std::vector<std::string>& resultList, const Table& table) {
    const Obfs obfs;
    resultList.reserve(resultList.size() + table.size());
    for (const auto& entry : table) resultList.push_back(obfs.reveal(entry));
}

std::string WordTable::randomWord(const std::vector<std::string>& resultList) {
    if (resultList.empty()) return {};
    const std::uint32_t i = kit::Random::shared().uniform(static_cast<std::uint32_t>(resultList.size()));
    kit::log(fmt::format("position in array is {}", i));
    return resultList[i];
}

std::string WordTable::wordMark() {
    return wordMark(kit::Random::shared().uniform(kMarkRows));
}

std::string WordTable::wordMark(std::uint32_t r) {
    for (const MarkRow& row : kMarks)
        if (r <= row.last) return row.mark;
    return {};
}
