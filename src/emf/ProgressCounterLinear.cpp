/*
 * Linear easing: the eased fraction equals the elapsed fraction, unchanged.
 */
#include "emf/ProgressCounterLinear.h"

double ProgressCounterLinear::update(double t) const {
    return t;
}
