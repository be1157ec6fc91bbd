/*
 * Cubic ease-in easing curve, t³: slow start, fast finish.
 */
#pragma once
#include "emf/ProgressCounter.h"

class ProgressCounterEaseIn : public ProgressCounter {
public:
    double update(double t) const override;
};
