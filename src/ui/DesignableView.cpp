/*
 * Gives the view a gradient layer in place of its own and keeps six settings that feed it in three
 * groups: colours, locations and end points. Each setter stores its value and pushes only its
 * group through the matching update method, while traitCollectionDidChange pushes all three. The
 * property table routes interface-file values through the same setters.
 */
#include "ui/DesignableView.h"

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(DesignableView);

DesignableView::DesignableView(const kit::Rect& frame) : kit::View(frame) {
    m_gradient = kit::GradientLayer::make();
    // Nothing from the fields reaches the layer here; the field defaults apply only once their
    // setter or traitCollectionDidChange runs.
    setLayer(m_gradient);
}

void DesignableView::setStartColor(const kit::Color& c) {
    m_startColor = c;
    updateColors();
}
void DesignableView::setEndColor(const kit::Color& c) {
    m_endColor = c;
    updateColors();
}
void DesignableView::setStartLocation(double v) {
    m_startLocation = v;
    updateLocations();
}
void DesignableView::setEndLocation(double v) {
    m_endLocation = v;
    updateLocations();
}
void DesignableView::setHorizontalMode(bool v) {
    m_horizontalMode = v;
    updatePoints();
}
void DesignableView::setDiagonalMode(bool v) {
    m_diagonalMode = v;
    updatePoints();
}

void DesignableView::updatePoints() {
    // Points are in the layer's unit square. Horizontal runs from (0, 0.5) to (1, 0.5), horizontal
    // diagonal from (1, 0) to (0, 1), vertical from (0.5, 0) to (0.5, 1), and vertical diagonal
    // from (0, 0) to (1, 1).
    if (m_horizontalMode) {
        m_gradient->setStartPoint(m_diagonalMode ? kit::Point{1, 0} : kit::Point{0, 0.5});
        m_gradient->setEndPoint(m_diagonalMode ? kit::Point{0, 1} : kit::Point{1, 0.5});
    } else {
        m_gradient->setStartPoint(m_diagonalMode ? kit::Point{0, 0} : kit::Point{0.5, 0});
        m_gradient->setEndPoint(m_diagonalMode ? kit::Point{1, 1} : kit::Point{0.5, 1});
    }
}

void DesignableView::updateLocations() {
    // With the defaults 0.05 and 0.95, the colours stay flat over the first and last 5% of the
    // run.
    m_gradient->setLocations({m_startLocation, m_endLocation});
}

void DesignableView::updateColors() {
    m_gradient->setColors({m_startColor, m_endColor});
}

void DesignableView::traitCollectionDidChange() {
    updatePoints();
    updateLocations();
    updateColors();
}

const kit::PropertyTable& DesignableView::propertyTable() {
    using T = kit::PropertyTable;
    namespace decode = kit::decode;
    static const T table =
        T::extending<DesignableView>(kit::View::propertyTable())
            .add("startColor", decode::color, &DesignableView::startColor, &DesignableView::setStartColor, T::NotDumped)
            .add("endColor", decode::color, &DesignableView::endColor, &DesignableView::setEndColor, T::NotDumped)
            .add("startLocation", decode::number, &DesignableView::startLocation, &DesignableView::setStartLocation,
                 T::NotDumped)
            .add("endLocation", decode::number, &DesignableView::endLocation, &DesignableView::setEndLocation,
                 T::NotDumped)
            .add("horizontalMode", decode::boolean, &DesignableView::horizontalMode, &DesignableView::setHorizontalMode,
                 T::NotDumped)
            .add("diagonalMode", decode::boolean, &DesignableView::diagonalMode, &DesignableView::setDiagonalMode,
                 T::NotDumped);
    return table;
}
