#pragma once

// An easing curve: maps the elapsed fraction t of an animation (0 to 1) to the eased
// fraction (0 at t = 0, 1 at t = 1).
class ProgressCounter {
public:
    virtual ~ProgressCounter() = default;
    virtual double update(double t) const = 0;
};
