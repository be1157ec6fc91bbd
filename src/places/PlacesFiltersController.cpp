/*
 * Stores the filter tables as they change and derives the selected keys from them, falling back to
 * every known key when nothing usable is selected.
 */
#include "places/PlacesFiltersController.h"

#include <algorithm>

#include "kit/core/Console.h"

std::string PlacesFiltersController::tableText(const Table& t) {
    std::string s = "[";
    bool first = true;
    for (const auto& [k, v] : t) {
        // Keys come out in std::map's sorted order: {GSM: true, LTE: false} gives ["GSM": true,
        // "LTE": false], and an empty table gives "[]".
        s += std::string(first ? "" : ", ") + "\"" + k + "\": " + (v ? "true" : "false");
        first = false;
    }
    return s + "]";
}

void PlacesFiltersController::providerSelectionStatesChanged(const Table& table) {
    kit::log("ProviderSelectionStates: " + tableText(table));
    // The whole table is replaced, not merged.
    selectionStates.providers = table;
}

void PlacesFiltersController::technologySelectionStatesChanged(const Table& table) {
    kit::log("TechnologySelectionStates: " + tableText(table));
    selectionStates.technologies = table;
}

std::vector<std::string> PlacesFiltersController::selectedProviders() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : selectionStates.providers)
        if (v) keys.push_back(k);
    // "ALL" wins even when other providers are selected beside it.
    if (keys.empty() || std::find(keys.begin(), keys.end(), "ALL") != keys.end())
        return {"AT&T Mob", "Sprint", "T-Mobile", "Verizon"};
    return keys;
}

std::vector<std::string> PlacesFiltersController::selectedTechnologies() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : selectionStates.technologies)
        if (v) keys.push_back(k);
    if (keys.empty()) return {"LTE", "UMTS", "GSM", "NR"};
    return keys;
}
