#pragma once
#include <functional>

namespace kit {

// Process-wide objects (the shared application, the audio system, service stand-ins, app-wide
// lists) say once how they return to their first state; resetProcessState() puts them all back,
// so that test fixtures have one reset point instead of resetting each object by hand.
//
// Resets run in the reverse order of registration: an object made on top of others (and so
// registered after them) is put back before what it stands on.
//
// Returns true, so a file can register at start-up: `const bool r = kit::registerProcessReset(...)`.
bool registerProcessReset(std::function<void()> reset);
void resetProcessState();

}  // namespace kit
