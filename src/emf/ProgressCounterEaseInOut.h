/*
 * Cubic ease-in-out curve: slow at both ends, fastest at t = 0.5.
 */
#pragma once
#include "emf/ProgressCounter.h"

class ProgressCounterEaseInOut : public ProgressCounter {
public:
    double update(double t) const override;
};
