#pragma once
#include <map>
#include <string>
#include <vector>

// The provider and technology filter tables (key -> selected). Nothing in the map reads them to
// filter: they are kept for the filter bars.
class PlacesFiltersController {
public:
    using Table = std::map<std::string, bool>;
    class SelectionStates {
    public:
        Table providers;
        Table technologies;
    };
    SelectionStates selectionStates;

    void providerSelectionStatesChanged(const Table& table);
    void technologySelectionStatesChanged(const Table& table);
    // The selected providers; all four when none is selected or "ALL" is.
    std::vector<std::string> selectedProviders() const;
    // The selected technologies; all four when none is.
    std::vector<std::string> selectedTechnologies() const;

    static std::string tableText(const Table& table);
};
