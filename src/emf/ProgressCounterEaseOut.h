/*
 * Cubic ease-out curve, 1 − (1 − t)³: fast start, slow finish.
 */
#pragma once
#include "emf/ProgressCounter.h"

class ProgressCounterEaseOut : public ProgressCounter {
public:
    double update(double t) const override;
};
