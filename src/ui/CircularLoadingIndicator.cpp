/*
 * Builds the spinner in the constructor, and a caption only when text is given. Each layout pass
 * then centres them as one column in the bounds.
 */
#include "ui/CircularLoadingIndicator.h"

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(CircularLoadingIndicator);

CircularLoadingIndicator::CircularLoadingIndicator(const kit::Rect& frame, std::optional<std::string> text)
    : kit::View(frame), m_text(std::move(text)) {
    m_indicator = kit::View::create<kit::ActivityIndicatorView>(kit::ActivityIndicatorStyle::Medium);
    m_indicator->setTransform(kit::AffineTransform::scale(kScale, kScale));
    addSubview(m_indicator);
    m_indicator->startAnimating();
    if (m_text) {
        m_caption = kit::View::create<kit::Label>();
        m_caption->setText(*m_text);
        // The headline style in the rounded design, semibold.
        m_caption->setFont(kit::Font::named("SFProRounded-Semibold", 17));
        m_caption->setTextColor(kit::Color::black());
        m_caption->setTextAlignment(kit::TextAlignment::Center);
        addSubview(m_caption);
    }
    setNeedsLayout();
}

void CircularLoadingIndicator::layoutSubviews() {
    kit::Rect b = bounds();
    // The stack lays out the spinner at its own size; the enlargement does not take room.
    kit::Size spin = m_indicator->intrinsicContentSize();
    kit::Size cap = m_caption ? m_caption->intrinsicContentSize() : kit::Size{};
    // The column is the spinner's height, plus 20 and the caption's height when there is a
    // caption. A 20-point spinner over a 21-point caption gives 61, centred on the bounds'
    // midpoint.
    double height = spin.height + (m_caption ? kSpacing + cap.height : 0);
    double top = b.midY() - height / 2;
    // The frame is set under the identity transform so it describes the unscaled spinner. Scaling
    // afterwards enlarges it about that frame's centre without pushing the caption down.
    m_indicator->setTransform(kit::AffineTransform::identity());
    m_indicator->setFrame({b.midX() - spin.width / 2, top, spin.width, spin.height});
    m_indicator->setTransform(kit::AffineTransform::scale(kScale, kScale));
    if (m_caption) m_caption->setFrame({b.midX() - cap.width / 2, top + spin.height + kSpacing, cap.width, cap.height});
}
