/*
 * Declares a layer that holds a vector path with fill and stroke settings. Each setter stores its
 * value and calls setNeedsDisplay, so the next drawInContext pass draws with the new value. The
 * constructor is protected, so instances come from make().
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Layer.h"

namespace kit {

// A vector shape, stroked and filled.
class ShapeLayer : public Layer {
public:
    // make uses new rather than make_shared because make_shared cannot reach the protected
    // constructor.
    static std::shared_ptr<ShapeLayer> make() { return std::shared_ptr<ShapeLayer>(new ShapeLayer()); }
    std::string className() const override { return "ShapeLayer"; }
    const Path& path() const { return m_path; }
    void setPath(const Path& value) {
        m_path = value;
        setNeedsDisplay();
    }
    Color fillColor() const { return m_fillColor; }
    void setFillColor(const Color& value) {
        m_fillColor = value;
        setNeedsDisplay();
    }
    Color strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const Color& value) {
        m_strokeColor = value;
        setNeedsDisplay();
    }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double value) {
        m_lineWidth = value;
        setNeedsDisplay();
    }
    LineCap lineCap() const { return m_lineCap; }
    void setLineCap(const LineCap& value) {
        m_lineCap = value;
        setNeedsDisplay();
    }
    LineJoin lineJoin() const { return m_lineJoin; }
    void setLineJoin(const LineJoin& value) {
        m_lineJoin = value;
        setNeedsDisplay();
    }
    const std::vector<double>& lineDashPattern() const { return m_lineDashPattern; }
    void setLineDashPattern(const std::vector<double>& value) {
        m_lineDashPattern = value;
        setNeedsDisplay();
    }
    double strokeStart() const { return m_strokeStart; }
    void setStrokeStart(double value) {
        m_strokeStart = value;
        setNeedsDisplay();
    }
    double strokeEnd() const { return m_strokeEnd; }
    void setStrokeEnd(double value) {
        m_strokeEnd = value;
        setNeedsDisplay();
    }
    // An empty path draws nothing (the layer's background and border still show).
    bool drawsContent() const override { return !path().isEmpty(); }
    void drawInContext(GraphicsContext& ctx) override;

protected:
    ShapeLayer() = default;

private:
    Path m_path;
    // With these defaults, a new layer given a path fills it black and draws no outline until a
    // stroke colour is set.
    Color m_fillColor = Color::black();
    Color m_strokeColor = Color::clear();
    double m_lineWidth = 1;
    LineCap m_lineCap = LineCap::Butt;
    LineJoin m_lineJoin = LineJoin::Miter;
    // An empty pattern gives a solid line; drawInContext passes a non-empty one with phase 0.
    std::vector<double> m_lineDashPattern;
    // drawInContext strokes only when strokeEnd is greater than strokeStart, so 0.5 and 0.5 draw
    // no stroke at all.
    double m_strokeStart = 0;
    double m_strokeEnd = 1;
};

}  // namespace kit
