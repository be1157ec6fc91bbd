#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kit/gfx/AttributedText.h"
#include "kit/gfx/Font.h"
#include "kit/ui/View.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"

class RecordingButton;
struct InputButtonConstants;

// The horizontal inset unit of the overlay screens, in points.
double overlayMargin();

// A label that shows an attributed text when it has one (the listening screen's bulleted
// examples), else its plain text. Its plain text mirrors the attributed one, for dumps.
class BulletLabel : public kit::Label {
public:
    using kit::Label::Label;
    std::string className() const override { return "BulletLabel"; }
    const std::optional<kit::AttributedText>& attributedText() const { return m_attributed; }
    // Sets the attributed text (its string becomes the plain text), or clears both.
    void setAttributedText(std::optional<kit::AttributedText> text);
    // The height the layout gives the label (36 points per entry).
    double rowsHeight = 0;
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
    kit::Size sizeThatFits(kit::Size size) const override;

private:
    kit::TextStyle style() const;
    std::optional<kit::AttributedText> m_attributed;
};

// Places the overlay screens' recurring elements (title, subtitle, close cross, main button, the
// listening screen's bullet list, hint and recording button) at the same spots against the view's
// margins guide. The `layout…` operations style an element once, when its screen loads; the
// `place…` operations set its frame on every layout pass of the screen, so that wrapped text moves
// what lies under it.
struct ViewHelpers {
    ViewHelpers() = delete;

    // The view's margins guide: the safe area inset by the standard 16-point side margins.
    static kit::Rect marginsGuide(kit::View& view);
    // The guide's width, its leading edge overlayMargin × multiplier inside the guide; the trailing
    // edge lies the same amount outside it.
    static void pinSideEdges(kit::View& view, const kit::Rect& guide, double multiplier);

    static void layoutTitleLabel(kit::Label& label, const std::string& text, kit::Color color);
    static void layoutSubtitleLabel(kit::Label& label, const std::string& text, kit::Color color);
    static void layoutCloseView(kit::View& closeView);
    static void layoutFirstButton(kit::Button& button, const std::string& title, kit::Color color);
    static void layoutBulletLabel(BulletLabel& label, const std::vector<std::string>& entries, kit::Color color);
    static void layoutHintLabel(kit::Label& label, const std::string& text, kit::Color color);
    // The inactive microphone, and the constants' colour, duration and radius (the full radius:
    // pulses grow to 101 times the button with the default constants).
    static void layoutRecordingButton(RecordingButton& button, const InputButtonConstants& constants);

    // `maxTextWidth`: the screen's preferred width for wrapped text (its width less twice the margin).
    static void placeTitleLabel(kit::Label& label, const kit::Rect& guide, double maxTextWidth);
    static void placeSubtitleLabel(kit::Label& label, const kit::View& above, const kit::Rect& guide,
                                   double maxTextWidth);
    static void placeCloseView(kit::View& closeView, const kit::Rect& guide);
    static void placeFirstButton(kit::View& button, const kit::Rect& guide);
    static void placeBulletLabel(BulletLabel& label, const kit::View& above, const kit::Rect& guide);
    static void placeHintLabel(kit::Label& label, const kit::View& above, const kit::Rect& guide);
    static void placeRecordingButton(kit::View& button, const kit::Rect& guide);
    // The title and the subtitle under it, at the preferred width of `view`, the screen; returns
    // the screen's margins guide for the elements below.
    static kit::Rect placeTitleAndSubtitle(kit::View& view, kit::Label& title, kit::Label& subtitle);

    // Each entry as bullet, tab, entry, line feed; the first bullet of each line in the bullet's
    // colour; wrapped lines line up with the text after the tab.
    static kit::AttributedText bulletListText(const std::vector<std::string>& entries, const kit::Font& font,
                                              const std::string& bullet = "\u2022",
                                              kit::Color textColor = kit::Color::whiteColor(),
                                              kit::Color bulletColor = kit::Color::whiteColor(),
                                              double indentation = 30, double lineSpacing = 2,
                                              double paragraphSpacing = 5);
    // The height of `text` in `font` wrapped at `width`.
    static double textHeight(const std::string& text, double width, const kit::Font& font);

    static constexpr double kTitleTop = 100, kSubtitleGap = 30, kCloseTop = 60, kCloseSize = 30;
    static constexpr double kButtonBelowCentre = 50, kFirstButtonHeight = 50, kBulletGap = 10, kBulletRow = 36,
                            kHintGap = 15, kRecordingButtonSize = 75;
};
