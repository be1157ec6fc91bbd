#include "ui/DesignableView.h"

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(DesignableView);

DesignableView::DesignableView(const kit::Rect& frame) : kit::View(frame) {
    m_gradient = kit::GradientLayer::make();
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
    if (m_horizontalMode) {
        m_gradient->startPoint = m_diagonalMode ? kit::Point{1, 0} : kit::Point{0, 0.5};
        m_gradient->endPoint = m_diagonalMode ? kit::Point{0, 1} : kit::Point{1, 0.5};
    } else {
        m_gradient->startPoint = m_diagonalMode ? kit::Point{0, 0} : kit::Point{0.5, 0};
        m_gradient->endPoint = m_diagonalMode ? kit::Point{1, 1} : kit::Point{0.5, 1};
    }
    m_gradient->setNeedsDisplay();
}

void DesignableView::updateLocations() {
    m_gradient->locations = {m_startLocation, m_endLocation};
    m_gradient->setNeedsDisplay();
}

void DesignableView::updateColors() {
    m_gradient->colors = {m_startColor, m_endColor};
    m_gradient->setNeedsDisplay();
}

void DesignableView::traitCollectionDidChange() {
    updatePoints();
    updateLocations();
    updateColors();
}

bool DesignableView::setValueForKey(const std::string& key, const kit::Value& value) {
    if (key == "startColor" || key == "endColor") {
        auto c = kit::colorFromValue(value);
        if (!c) return false;
        if (key == "startColor")
            setStartColor(*c);
        else
            setEndColor(*c);
        return true;
    }
    if (key == "startLocation" || key == "endLocation") {
        auto n = value.toDouble();
        if (!n) return false;
        if (key == "startLocation")
            setStartLocation(*n);
        else
            setEndLocation(*n);
        return true;
    }
    if (key == "horizontalMode" || key == "diagonalMode") {
        auto b = value.toBool();
        if (!b) return false;
        if (key == "horizontalMode")
            setHorizontalMode(*b);
        else
            setDiagonalMode(*b);
        return true;
    }
    return kit::View::setValueForKey(key, value);
}
