#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/map/MapTypes.h"

namespace kit {

// Something the map marks at a coordinate. Compared by identity.
class Annotation {
public:
    virtual ~Annotation() = default;
    virtual Coordinate coordinate() const = 0;
    virtual std::string title() const { return ""; }
    virtual std::string subtitle() const { return ""; }
};
using AnnotationPtr = std::shared_ptr<Annotation>;

// Several annotations that overlap at the map's zoom, shown as one marker at their weighted centre.
class ClusterAnnotation : public Annotation {
public:
    ClusterAnnotation(Coordinate c, std::vector<AnnotationPtr> members)
        : m_coordinate(c), m_members(std::move(members)) {}
    Coordinate coordinate() const override { return m_coordinate; }
    std::string title() const override { return std::to_string(m_members.size()) + " items"; }
    const std::vector<AnnotationPtr>& memberAnnotations() const { return m_members; }

private:
    Coordinate m_coordinate;
    std::vector<AnnotationPtr> m_members;
};

// The user's location as an annotation. This map never shows it; it stays at 0, 0.
class UserLocation : public Annotation {
public:
    Coordinate coordinate() const override { return {}; }
    std::string title() const override { return "My Location"; }
};

}  // namespace kit
