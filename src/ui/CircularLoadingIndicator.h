#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/widgets/ActivityIndicatorView.h"
#include "kit/ui/widgets/Label.h"

// A spinner enlarged 1.5 times about its centre with an optional caption 20 points below it,
// centred as a group in the view. It spins from creation for as long as it exists.
class CircularLoadingIndicator : public kit::View {
public:
    explicit CircularLoadingIndicator(const kit::Rect& frame = {}, std::optional<std::string> text = std::nullopt);
    std::string className() const override { return "CircularLoadingIndicator"; }

    const std::optional<std::string>& text() const { return m_text; }
    const std::shared_ptr<kit::ActivityIndicatorView>& indicator() const { return m_indicator; }
    // Null when there is no text.
    const std::shared_ptr<kit::Label>& caption() const { return m_caption; }
    static constexpr double kSpacing = 20;
    static constexpr double kScale = 1.5;

    void layoutSubviews() override;

private:
    std::optional<std::string> m_text;
    std::shared_ptr<kit::ActivityIndicatorView> m_indicator;
    std::shared_ptr<kit::Label> m_caption;
};
