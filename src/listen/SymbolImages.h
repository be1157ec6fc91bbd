#pragma once
#include <string>

#include "kit/gfx/Image.h"

// The system symbol pictures the listening screens use: "play", "pause", "play.circle" and
// "pause.circle", drawn in white for the dark screens. Null for
// any other name.
kit::Image::Ptr systemSymbolImage(const std::string& name);
