#pragma once
#include "kit/audio/AudioSession.h"

// Sets the shared audio session's category (default mode, ducking other audio) and activates it,
// telling others when it deactivates. A failure writes its description as a console line and
// gives false; callers go on either way.
bool setCategoryAndActivate(kit::AudioSessionCategory category);
