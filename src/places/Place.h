#pragma once
#include <memory>
#include <string>

#include "kit/map/Annotation.h"

// One haunted place as a map annotation: where it stands, its name text (city, a hyphen and
// the location's description) and its description text. Places are shared and compared by
// identity; there is no place without its three values.
class Place : public kit::Annotation {
public:
    Place(kit::Coordinate coordinate, std::string provider, std::string technology)
        : coordinate_(coordinate), provider(std::move(provider)), technology(std::move(technology)) {}
    kit::Coordinate coordinate() const override { return coordinate_; }
    void setCoordinate(kit::Coordinate c) { coordinate_ = c; }
    std::string title() const override { return provider; }
    std::string subtitle() const override { return technology; }

    kit::Coordinate coordinate_;
    std::string provider;
    std::string technology;
};
using PlacePtr = std::shared_ptr<Place>;
