#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Geometry.h"
#include "kit/gfx/Color.h"
#include "kit/gfx/Font.h"

namespace kit {

// Attributes of a range of text; what is not set falls back to the defaults given when drawing.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
    std::optional<double> kern;  // extra space after each character, in points
};

// How the paragraphs of an attributed text are laid out (one style for the whole text).
struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Left;
    LineBreak lineBreak = LineBreak::WordWrap;
    double lineSpacing = 0;          // extra points between the lines of a paragraph
    double paragraphSpacing = 0;     // extra points after each paragraph but the last
    double firstLineHeadIndent = 0;  // indent of a paragraph's first line
    double headIndent = 0;           // indent of its other lines
    std::vector<double> tabStops;    // left-aligned tab positions in points
    double defaultTabInterval = 0;   // tab positions after the last stop (0: Pango's default)
};

// Text with attributes on byte ranges (UTF-8 offsets into string()), and a paragraph style.
// Paragraphs are separated by '\n'; a final '\n' does not start another line.
class AttributedText {
public:
    struct Run {
        size_t start = 0;
        size_t length = 0;
        TextAttributes attributes;
    };

    AttributedText() = default;
    explicit AttributedText(std::string text, const TextAttributes& attributes = {});

    // Appends text carrying `attributes`.
    void append(const std::string& text, const TextAttributes& attributes = {});
    void append(const AttributedText& other);
    // Sets attributes on a byte range (clamped to the text); set fields override earlier ones.
    void addAttributes(size_t start, size_t length, const TextAttributes& attributes);
    void setParagraphStyle(const ParagraphStyle& style) { m_paragraph = style; }

    const std::string& string() const { return m_text; }
    size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    const std::vector<Run>& runs() const { return m_runs; }
    const ParagraphStyle& paragraphStyle() const { return m_paragraph; }

private:
    std::string m_text;
    std::vector<Run> m_runs;  // applied in order
    ParagraphStyle m_paragraph;
};

// Size of the laid-out text within `maxWidth` (<= 0: unlimited), with `defaults` for unset attributes
// and at most `maxLines` lines (0: no limit).
Size measureAttributedText(const AttributedText& text, const TextStyle& defaults, double maxWidth, int maxLines = 0);

}  // namespace kit
