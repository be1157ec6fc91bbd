#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// One card of the card database: "CARD_ID", "CARD_NAME" and "CARD_IMAGE", each as text.
using CardRow = std::map<std::string, std::string>;

namespace CardTable {
inline const std::string name = "TAROT_CARD_TABLE";
inline const std::string cardId = "CARD_ID";
inline const std::string cardName = "CARD_NAME";
inline const std::string cardImage = "CARD_IMAGE";
}  // namespace CardTable

// Reads card rows from the card database "TAROTREADER.sqlite" among the resources, which is
// opened read-only: nothing can change it. One process-wide connection. Main thread only.
class DBUtils {
public:
    // Opens the shipped database; a missing resource is a packaging fault and stops the process.
    static void openDatabase();
    // Opens a given file in its place (the shipped one, or another in tests).
    static void openDatabase(const std::filesystem::path& file);
    // One row per number that has one, in the order of the numbers. A failed query is written to
    // the console and yields no row for its number.
    static std::vector<CardRow> cardRows(const std::vector<std::int64_t>& ids);
    static void closeDatabase();
    static bool isOpen();
};
