#pragma once
#include <map>
#include <string>

#include "kit/core/Observable.h"

// An observable holder of the two filter tables; nothing makes one.
class MapViewDelegate : public kit::ObservableObject {
public:
    using Table = std::map<std::string, bool>;
    kit::Published<Table> providerSelectionStates{*this, {}};
    kit::Published<Table> technologySelectionStates{*this, {}};
};

// Small records of the map's code that nothing makes or reads.
class Providers {
public:
    std::string countrySelected;
    bool testMode = false;
};
class Location {
public:
    double latitude = 0, longitude = 0;
};
namespace ProviderIdentifiers {}
namespace TechnologyIdentifiers {}
// Two empty types of the map.
namespace MapViewConstants {}
class SettingsMap {};
