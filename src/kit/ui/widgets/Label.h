/*
 * Declares Label, a view that draws one string in a single font, colour and alignment, with a line
 * limit, a line break mode, optional shrinking to fit one line and an inset on every edge; each
 * setter redraws.
 */
#pragma once
#include <algorithm>
#include <string>

#include "kit/gfx/Font.h"
#include "kit/ui/View.h"

namespace kit {

class Label : public View {
public:
    explicit Label(const Rect& frame = {});
    std::string className() const override { return "Label"; }
    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const Font& font() const { return m_font; }
    void setFont(const Font& f);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int n);
    LineBreak lineBreakMode() const { return m_lineBreakMode; }
    // Stored as given; drawRect swaps word wrapping for tail truncation on a single line.
    void setLineBreakMode(LineBreak value) {
        m_lineBreakMode = value;
        setNeedsDisplay();
    }
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSizeToFitWidth; }
    void setAdjustsFontSizeToFitWidth(bool value) {
        m_adjustsFontSizeToFitWidth = value;
        setNeedsDisplay();
    }
    double minimumScaleFactor() const { return m_minimumScaleFactor; }
    // Used only by one-line labels that shrink to fit; zero or less makes drawRect floor the
    // shrink at 0.1.
    void setMinimumScaleFactor(double value) {
        m_minimumScaleFactor = value;
        setNeedsDisplay();
    }

    // Room kept free between the text and each edge (a label with a background of its own).
    double textInset() const { return m_textInset; }
    void setTextInset(double value) {
        // Negative insets are stored as 0, since the sizes add twice this value.
        m_textInset = std::max(0.0, value);
        setNeedsDisplay();
    }

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    KIT_DECLARE_PROPERTIES()

private:
    // Defaults: tail truncation, no shrinking and no inset.
    LineBreak m_lineBreakMode = LineBreak::TruncateTail;
    bool m_adjustsFontSizeToFitWidth = false;
    double m_minimumScaleFactor = 0;
    double m_textInset = 0;
    std::string m_text;
    // Defaults: 17-point system font, black, left aligned, one line.
    Font m_font = Font::system(17);
    Color m_textColor = Color::black();
    TextAlignment m_alignment = TextAlignment::Left;
    int m_lines = 1;
};

}  // namespace kit
