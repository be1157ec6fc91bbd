#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/gfx/Image.h"

// Animated images from GIF files, for image views that loop a small animation.
//
// The two entry points share the name gifImage and differ by argument type:
//   gifImage(std::string name)          - a GIF resource by name, without the ".gif" extension
//   gifImage(std::vector<uint8_t> data) - the bytes of a GIF file
// Both give an animated image, or null (after one console line) when there is none.
//
// The animation keeps the frames' relative lengths: each frame's delay becomes whole milliseconds
// (100 when below 0.1 s), the frames are repeated delay / gcd(all delays) times (sharing the same
// image, not copies), and the whole list plays in total / 5000 seconds - five times faster than the
// file's own timing.

std::shared_ptr<kit::Image> gifImage(const std::string& named);
std::shared_ptr<kit::Image> gifImage(const std::vector<uint8_t>& data);

// The steps of the animation above, for tests.
// A frame's delay in milliseconds from its delay in hundredths of a second.
int64_t gifFrameDelayMilliseconds(int delayCentiseconds);
// Greatest common divisor of all delays (1 for none).
int64_t gifDelayGcd(const std::vector<int64_t>& delays);
