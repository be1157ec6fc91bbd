#pragma once
#include <string>

#include "kit/core/Geometry.h"
#include "kit/gfx/Color.h"

namespace kit {

enum class FontWeight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };
enum class FontStyle { Normal, Italic };

// A font: a family as fontconfig knows it, a size in points (1 point = 1 user-space unit of a
// GraphicsContext), a weight and a style. Fonts never fail: a family this machine does not have
// falls back to a sans (DejaVu Sans), serif or monospaced face of the same kind, and any
// character the face lacks (emoji, other scripts) falls back through fontconfig.
class Font {
public:
    Font() = default;
    Font(std::string family, double pointSize, FontWeight weight = FontWeight::Regular,
         FontStyle style = FontStyle::Normal);

    // The system font (a good sans) at a size and weight.
    static Font system(double pointSize, FontWeight weight = FontWeight::Regular);
    static Font boldSystem(double pointSize) { return system(pointSize, FontWeight::Bold); }
    static Font italicSystem(double pointSize);
    // A font by the platform's PostScript-style name ("Helvetica-Bold", "AvenirNext-DemiBold",
    // "Didot", "Verdana"): the part after the last '-' gives weight and style, the family is mapped
    // onto an installed one of the same kind. `name()` keeps the name as given.
    static Font named(const std::string& name, double pointSize);

    const std::string& name() const { return m_name; }
    // The fontconfig family list the font resolves to (e.g. "DejaVu Serif, serif").
    const std::string& family() const { return m_family; }
    double pointSize() const { return m_size; }
    FontWeight weight() const { return m_weight; }
    FontStyle style() const { return m_style; }
    Font withSize(double pointSize) const;
    Font withWeight(FontWeight weight) const;

    // Metrics in points, from the face that the family resolves to.
    double ascender() const;
    double descender() const;  // positive distance below the baseline
    double lineHeight() const;

    friend bool operator==(const Font& a, const Font& b) {
        return a.m_family == b.m_family && a.m_size == b.m_size && a.m_weight == b.m_weight && a.m_style == b.m_style;
    }

private:
    std::string m_name = "System";
    std::string m_family = "DejaVu Sans, sans-serif";
    double m_size = 17;
    FontWeight m_weight = FontWeight::Regular;
    FontStyle m_style = FontStyle::Normal;
};

enum class TextAlignment { Left, Center, Right, Justified };

// How text that does not fit is broken or cut.
enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

enum class VerticalAlignment { Top, Center, Bottom };

// Everything about how a piece of text is laid out and painted.
struct TextStyle {
    Font font;
    // Straight-alpha colour; colour emoji keep their own colours.
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Left;
    LineBreak lineBreak = LineBreak::WordWrap;
    // 0: as many lines as the text needs. With a truncating mode the last allowed line gets the
    // ellipsis; with the wrapping modes and Clip the lines beyond are not drawn.
    int maxLines = 0;
    // Where the text block sits inside the rectangle it is drawn into (labels centre it).
    VerticalAlignment verticalAlignment = VerticalAlignment::Top;
};

// Size of `text` laid out with `font`, wrapped at `maxWidth` points (<= 0: no wrapping), limited to
// `maxLines` (0: no limit). The width is that of the longest line, not `maxWidth`.
Size measureText(const std::string& text, const Font& font, double maxWidth = 0,
                 LineBreak lineBreak = LineBreak::WordWrap, int maxLines = 0);

}  // namespace kit
