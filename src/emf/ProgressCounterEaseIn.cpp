#include "emf/ProgressCounterEaseIn.h"

#include <cmath>

// t³, computed in single precision.
double ProgressCounterEaseIn::update(double t) const {
    return std::pow(static_cast<float>(t), 3.0f);
}
