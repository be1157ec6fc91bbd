#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Geometry.h"
#include "kit/gfx/AttributedText.h"
#include "kit/gfx/Color.h"
#include "kit/gfx/Font.h"
#include "kit/gfx/Path.h"

namespace kit {

class Canvas;
class Image;

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
// Whether a gradient continues with its end colours beyond its start and end (Pad) or stops there.
enum class GradientExtend { None, Pad };
// How images are sampled when drawn larger than their pixels: smoothly, or each pixel as a sharp
// block (cheaper, and right for pixel art or television static). Smaller images are always smoothed.
enum class ImageFilter { Linear, Nearest };

// Colours at locations 0...1 along a gradient. Empty locations: spread evenly from 0 to 1.
struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;
};

// A drop shadow. Offset and blur are in points and, like the platform's, ignore the current
// transform (an offset of (0, 6) always goes 6 points down the canvas). Blur is the platform's
// shadow blur: the shadow is the shape's alpha blurred with a Gaussian of sigma = blur / 2.
struct Shadow {
    Size offset;
    double blur = 0;
    Color color = Color::rgb(0, 0, 0, 1.0 / 3);
    bool isVisible() const { return color.a > 0 && (blur > 0 || offset.width != 0 || offset.height != 0); }
};

// Drawing onto a Canvas, the way the platform's graphics context draws: user space is in POINTS
// with y growing downwards (the canvas's device scale is applied underneath), drawing state
// (transform, clip, colours, line style, alpha, shadow) is saved and restored as a stack, and a
// path is built, then consumed by fill, stroke or clip.
//
// Guards that make it behave like the platform where Cairo would not:
// - a line width of 0 strokes a hairline one device pixel wide;
// - an arc sweeps at most one full turn (see Path::addArc);
// - an invalid dash pattern (negative, all zero, non-finite) is ignored, and drawing goes on;
// - a transform that cannot be inverted (scale by 0) makes drawing a no-op until restore;
// - non-finite coordinates are ignored.
//
// Only one GraphicsContext should draw into a canvas at a time. Not thread-safe: one thread.
class GraphicsContext {
public:
    explicit GraphicsContext(Canvas& canvas);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    double deviceScale() const;
    Size sizePoints() const;

    // ---- state ----
    void save();
    // Restores the state of the matching save(); an unmatched restore does nothing.
    void restore();

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);  // positive turns clockwise on screen
    void concat(const AffineTransform& t);
    // The current transform from user space to canvas points (without the device scale).
    AffineTransform transform() const;

    // Multiplies the alpha of everything drawn afterwards (0...1).
    void setAlpha(double alpha);
    double alpha() const;
    // The magnification filter of the images drawn afterwards (saved and restored with the state).
    void setImageFilter(ImageFilter filter);
    ImageFilter imageFilter() const;

    // Drawn under every following fill, stroke, image, gradient, text and transparency layer until
    // clearShadow() or the restore() of an enclosing save().
    void setShadow(Size offset, double blur, const Color& color);
    void setShadow(const Shadow& shadow) { setShadow(shadow.offset, shadow.blur, shadow.color); }
    void clearShadow();
    Shadow shadow() const;

    // ---- path (in user space, consumed by fill/stroke/clip) ----
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    void quadCurveTo(Point control, Point end);
    // Same convention and guards as Path::addArc.
    void addArc(Point center, double radius, double startAngle, double endAngle, ArcDirection dir);
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double cornerRadius);
    void addEllipse(const Rect& inRect);
    void addPath(const Path& path);
    void closePath();
    bool hasCurrentPoint() const;

    // ---- line and fill style ----
    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double width);  // 0: hairline; negative or non-finite: ignored
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    // Dash lengths in points, starting `phase` points into the pattern. An empty list turns dashing
    // off. Returns false, changing nothing, for a pattern the platform would not draw.
    bool setLineDash(double phase, const std::vector<double>& lengths);
    void clearLineDash();

    // ---- painting ----
    void fill(FillRule rule = FillRule::NonZero);
    void stroke();
    void fillAndStroke(FillRule rule = FillRule::NonZero);
    void fillPath(const Path& path, const Color& color, FillRule rule = FillRule::NonZero);
    void strokePath(const Path& path, const Color& color);  // with the current line style
    void fillRect(const Rect& r, const Color& color);
    void strokeRect(const Rect& r, const Color& color, double lineWidth);
    // Makes the pixels under `r` transparent (no blending, no shadow).
    void clearRect(const Rect& r);
    // Fills the whole clip area with a colour.
    void fillAll(const Color& color);

    // ---- clipping (intersects with the current clip) ----
    void clip(FillRule rule = FillRule::NonZero);  // to the current path, which is consumed
    void clipToRect(const Rect& r);
    void clipToPath(const Path& path, FillRule rule = FillRule::NonZero);
    // The clip's bounding box in user space.
    Rect clipBounds() const;

    // ---- gradients: fill the current clip; start/end and centres in user space ----
    void drawLinearGradient(const Gradient& g, Point start, Point end, GradientExtend extend = GradientExtend::Pad);
    void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter, double endRadius,
                            GradientExtend extend = GradientExtend::Pad);

    // ---- images ----
    // Draws the image (its first frame when animated) scaled into `rect`.
    void drawImage(const Image& image, const Rect& rect, double alpha = 1);
    // Template rendering: paints `color` through the image's alpha.
    void drawImageTinted(const Image& image, const Rect& rect, const Color& color);
    // Another canvas's pixels scaled into `rect` (for compositing offscreen layers).
    void drawCanvas(const Canvas& canvas, const Rect& rect, double alpha = 1);

    // ---- transparency layers: drawing in between is composited as one picture, with the alpha and
    // shadow in force at begin(); inside, alpha starts at 1 and there is no shadow. ----
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // ---- text ----
    // Lays `text` out inside `rect` (wrapping at its width when the width is > 0) and paints it.
    // Returns the size of the drawn text block in points.
    Size drawText(const std::string& text, const Rect& rect, const TextStyle& style);
    Size drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left, LineBreak lineBreak = LineBreak::WordWrap,
                  int maxLines = 0);
    // Attributed text: `defaults` gives the font and colour of ranges without their own, the line
    // limit (maxLines) and the vertical placement; alignment and line breaking come from the text's
    // paragraph style.
    Size drawAttributedText(const AttributedText& text, const Rect& rect, const TextStyle& defaults);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace kit
