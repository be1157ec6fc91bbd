#pragma once
#include <string>

#include "kit/gfx/Color.h"
#include "kit/map/Annotation.h"
#include "places/Place.h"

// The marker colours: one per technology, and a default for clusters, the current place and any
// other technology.
namespace MarkerColors {
const kit::Color& defaultColor();
const kit::Color& lte();
const kit::Color& umts();
const kit::Color& gsm();
const kit::Color& nr();
}  // namespace MarkerColors

// The colour of any annotation, judged with the current place.
kit::Color markerColor(const kit::Annotation* annotation, const Place* currentPlace);
// By the place's technology, upper-cased and compared exactly.
kit::Color technologyColor(const Place& place);
// The thumbnail for a technology text (case-sensitive; "umts-thumb" for anything unknown).
std::string thumbImageName(const std::string& technology);
