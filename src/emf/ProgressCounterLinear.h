/*
 * Linear easing curve that returns t as it is, with no acceleration.
 */
#pragma once
#include "emf/ProgressCounter.h"

class ProgressCounterLinear : public ProgressCounter {
public:
    double update(double t) const override;
};
