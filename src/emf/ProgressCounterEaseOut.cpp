#include "emf/ProgressCounterEaseOut.h"

#include <cmath>

// 1 − (1 − t)³: 1 − t in double precision, the cube and the rest in single precision.
double ProgressCounterEaseOut::update(double t) const {
    double rest = 1.0 - t;
    return 1.0f - std::pow(static_cast<float>(rest), 3.0f);
}
