#pragma once
#include "kit/gfx/Color.h"

// Gauge styles: a custom one with two colours, or the glow style.
class GraphTypes {
public:
    enum class Kind { custom, glowType };

    static GraphTypes custom(const kit::Color& first, const kit::Color& second) {
        return GraphTypes(Kind::custom, first, second);
    }
    static GraphTypes glowType() { return GraphTypes(Kind::glowType, {}, {}); }

    Kind kind() const { return m_kind; }
    // The two colours of `custom` (clear for `glowType`).
    const kit::Color& firstColor() const { return m_first; }
    const kit::Color& secondColor() const { return m_second; }
    friend bool operator==(const GraphTypes&, const GraphTypes&) = default;

private:
    GraphTypes(Kind kind, const kit::Color& first, const kit::Color& second)
        : m_kind(kind), m_first(first), m_second(second) {}
    Kind m_kind;
    kit::Color m_first;
    kit::Color m_second;
};
