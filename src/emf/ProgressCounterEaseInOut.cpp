#include "emf/ProgressCounterEaseInOut.h"

#include <cmath>

// Cubic in, then cubic out around the middle; u = 2t and 2 − u in double precision, the cubes
// and the rest in single precision.
double ProgressCounterEaseInOut::update(double t) const {
    double u = 2 * t;
    if (u < 1) return 0.5f * std::pow(static_cast<float>(u), 3.0f);
    double rest = 2 - u;
    return 0.5f * (2.0f - std::pow(static_cast<float>(rest), 3.0f));
}
