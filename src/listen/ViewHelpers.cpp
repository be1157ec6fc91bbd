/*
 * Provides frame-based layout for the overlay screens. The "layout" functions set text, fonts and
 * colours once, and the "place" functions compute frames from a margins guide on each layout pass.
 * Placing is chained: the subtitle, bullet and hint labels go below another view's frame, so that
 * view must be placed first. BulletLabel draws and measures its attributed bullet list when one is
 * set, and otherwise acts as a plain Label. bulletListText builds that list with tab-aligned
 * entries.
 */
#include "listen/ViewHelpers.h"

#include <algorithm>
#include <limits>

#include "kit/gfx/GraphicsContext.h"
#include "listen/RecordingButton.h"
#include "listen/VoiceUISettings.h"

// The 5-point margin scales the side shift in pinSideEdges and narrows the text width in
// placeTitleAndSubtitle.
double overlayMargin() {
    static const double margin = 5;  // initialised once, on first use
    return margin;
}

// The plain text mirrors the attributed string. Passing nullopt clears the text and returns
// drawing and measuring to the plain Label.
void BulletLabel::setAttributedText(std::optional<kit::AttributedText> text) {
    m_attributed = std::move(text);
    setText(m_attributed ? m_attributed->string() : std::string());
    setNeedsDisplay();
}

kit::TextStyle BulletLabel::style() const {
    kit::TextStyle s;
    s.font = font();
    s.color = textColor();
    s.maxLines = numberOfLines();
    s.verticalAlignment = kit::VerticalAlignment::Center;
    return s;
}

void BulletLabel::drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) {
    if (!m_attributed) {
        kit::Label::drawRect(ctx, rect);
        return;
    }
    ctx.drawAttributedText(*m_attributed, bounds(), style());
}

kit::Size BulletLabel::sizeThatFits(kit::Size size) const {
    if (!m_attributed) return kit::Label::sizeThatFits(size);
    // A width of zero or less is measured as 0.
    return kit::measureAttributedText(*m_attributed, style(), size.width > 0 ? size.width : 0, numberOfLines());
}

kit::Rect ViewHelpers::marginsGuide(kit::View& view) {
    // The guide is the safe area inset by 16 points on each side. A 390-wide view with no side
    // insets gives a 358-wide guide.
    auto r = view.bounds().inset(view.safeAreaInsets());
    return r.inset(kit::EdgeInsets{0, 16, 0, 16});
}

void ViewHelpers::pinSideEdges(kit::View& view, const kit::Rect& guide, double multiplier) {
    // Both constants are added: the leading edge lies inside the guide, the trailing edge as far
    // outside it.
    const double shift = overlayMargin() * multiplier;
    kit::Rect f = view.frame();
    f.origin.x = guide.minX() + shift;
    f.size.width = std::max(0.0, (guide.maxX() + shift) - f.origin.x);
    view.setFrame(f);
}

namespace {

void wrapping(kit::Label& label, const std::string& text, const kit::Font& font, kit::Color color) {
    label.setText(text);
    label.setFont(font);
    label.setTextColor(color);
    label.setLineBreakMode(kit::LineBreak::WordWrap);
    label.setNumberOfLines(0);
}

// A wrapped label pinned to the guide's sides at `top`, as high as its text at the preferred width.
void placeWrapped(kit::Label& label, const kit::Rect& guide, double top, double maxTextWidth, double multiplier) {
    // Only the top is set here; pinSideEdges then sets x and width.
    label.setFrame({label.frame().x(), top, label.frame().width(), label.frame().height()});
    ViewHelpers::pinSideEdges(label, guide, multiplier);
    // Height is measured at the smaller of the pinned width and maxTextWidth. A maxTextWidth of 0
    // or less means no cap, and the frame keeps the pinned width.
    const double width = std::min(label.frame().width(), maxTextWidth > 0 ? maxTextWidth : label.frame().width());
    auto size = label.sizeThatFits({width, 1e6});
    label.setFrame({label.frame().x(), top, label.frame().width(), size.height});
}

}  // namespace

void ViewHelpers::layoutTitleLabel(kit::Label& label, const std::string& text, kit::Color color) {
    wrapping(label, text, kit::Font::boldSystem(25), color);
}

void ViewHelpers::layoutSubtitleLabel(kit::Label& label, const std::string& text, kit::Color color) {
    wrapping(label, text, kit::Font::system(18), color);
}

void ViewHelpers::layoutCloseView(kit::View& closeView) {
    closeView.setBackgroundColor(kit::Color::clear());
}

void ViewHelpers::layoutFirstButton(kit::Button& button, const std::string& title, kit::Color color) {
    button.setTitle(title, kit::ControlState::Normal);
    button.setTitleColor(color, kit::ControlState::Normal);
}

void ViewHelpers::layoutBulletLabel(BulletLabel& label, const std::vector<std::string>& entries, kit::Color color) {
    // Height comes from the row count, not from measured text. Three entries give 3 × kBulletRow,
    // and an empty list gives 0.
    label.rowsHeight = kBulletRow * static_cast<double>(entries.size());
    label.setFont(kit::Font::boldSystem(16));
    // The font is set first because bulletListText reads label.font().
    label.setAttributedText(bulletListText(entries, label.font()));
    label.setTextColor(color);
    label.setLineBreakMode(kit::LineBreak::WordWrap);
    label.setNumberOfLines(0);
}

void ViewHelpers::layoutHintLabel(kit::Label& label, const std::string& text, kit::Color color) {
    label.setText(text);
    label.setFont(kit::Font::boldSystem(18));
    label.setTextColor(color);
    label.setTextAlignment(kit::TextAlignment::Center);
}

void ViewHelpers::layoutRecordingButton(RecordingButton& button, const InputButtonConstants& constants) {
    button.setMicImage(false);
    button.pulseColor = constants.pulseColor;
    button.pulseDuration = constants.pulseDuration;
    button.pulseRadius = constants.pulseRadius;
}

void ViewHelpers::placeTitleLabel(kit::Label& label, const kit::Rect& guide, double maxTextWidth) {
    placeWrapped(label, guide, guide.minY() + kTitleTop, maxTextWidth, 1);
}

void ViewHelpers::placeSubtitleLabel(kit::Label& label, const kit::View& above, const kit::Rect& guide,
                                     double maxTextWidth) {
    placeWrapped(label, guide, above.frame().maxY() + kSubtitleGap, maxTextWidth, 1);
}

void ViewHelpers::placeCloseView(kit::View& closeView, const kit::Rect& guide) {
    closeView.setFrame({guide.maxX() - kCloseSize, guide.minY() + kCloseTop, kCloseSize, kCloseSize});
}

void ViewHelpers::placeFirstButton(kit::View& button, const kit::Rect& guide) {
    const double centreY = guide.midY() + kButtonBelowCentre;
    // The zero x and width are placeholders that pinSideEdges replaces. The button is centred
    // vertically at the guide's midY plus kButtonBelowCentre.
    button.setFrame({0, centreY - kFirstButtonHeight / 2, 0, kFirstButtonHeight});
    pinSideEdges(button, guide, 1);
}

void ViewHelpers::placeBulletLabel(BulletLabel& label, const kit::View& above, const kit::Rect& guide) {
    label.setFrame({0, above.frame().maxY() + kBulletGap, 0, label.rowsHeight});
    pinSideEdges(label, guide, 2);
}

void ViewHelpers::placeHintLabel(kit::Label& label, const kit::View& above, const kit::Rect& guide) {
    auto size = label.intrinsicContentSize();
    // The label is centred on the guide at its intrinsic size, with no side pinning.
    label.setFrame({guide.midX() - size.width / 2, above.frame().maxY() + kHintGap, size.width, size.height});
}

void ViewHelpers::placeRecordingButton(kit::View& button, const kit::Rect& guide) {
    const double s = kRecordingButtonSize;
    // Its centre line is the same one placeFirstButton uses.
    button.setFrame({guide.midX() - s / 2, guide.midY() + kButtonBelowCentre - s / 2, s, s});
}

kit::Rect ViewHelpers::placeTitleAndSubtitle(kit::View& view, kit::Label& title, kit::Label& subtitle) {
    const auto guide = marginsGuide(view);
    // A 390-wide view gives a 380 cap. Against a 358-wide pinned label, the height is measured at
    // 358.
    const double textWidth = view.frame().size.width - 2 * overlayMargin();
    placeTitleLabel(title, guide, textWidth);
    placeSubtitleLabel(subtitle, title, guide, textWidth);
    return guide;
}

kit::AttributedText ViewHelpers::bulletListText(const std::vector<std::string>& entries, const kit::Font& font,
                                                const std::string& bullet, kit::Color textColor, kit::Color bulletColor,
                                                double indentation, double lineSpacing, double paragraphSpacing) {
    kit::ParagraphStyle paragraph;
    paragraph.alignment = kit::TextAlignment::Left;
    // The tab stop puts each entry's text at the indentation after the bullet. The same headIndent
    // lines wrapped lines up under that text.
    paragraph.tabStops = {indentation};
    paragraph.defaultTabInterval = indentation;
    paragraph.lineSpacing = lineSpacing;
    paragraph.paragraphSpacing = paragraphSpacing;
    paragraph.headIndent = indentation;
    kit::TextAttributes textAttributes{font, textColor, std::nullopt};
    kit::TextAttributes bulletAttributes{font, bulletColor, std::nullopt};
    kit::AttributedText result;
    result.setParagraphStyle(paragraph);
    for (const auto& entry : entries) {
        // Each entry ends in "\n", so a non-empty list ends with a newline, and an empty list
        // gives empty text.
        const std::string line = bullet + "\t" + entry + "\n";
        // The start offset places the bullet's attributes inside the line just appended.
        const size_t start = result.length();
        result.append(line, textAttributes);
        // Only the first occurrence of the bullet (the one in front) takes the bullet's look.
        if (auto at = line.find(bullet); !bullet.empty() && at != std::string::npos)
            result.addAttributes(start + at, bullet.size(), bulletAttributes);
    }
    return result;
}

double ViewHelpers::textHeight(const std::string& text, double width, const kit::Font& font) {
    // A width of zero or less is measured as 0.
    return kit::measureText(text, font, width > 0 ? width : 0, kit::LineBreak::WordWrap, 0).height;
}
