#pragma once
#include <memory>
#include <string>
#include <utility>

#include "kit/ui/widgets/ActivityIndicatorView.h"

namespace kit {

// A blocking overlay with a spinner, a label and a details text, shown over a view.
// Interface-file properties: "label", "detailsLabel".
class ProgressHUD : public View {
public:
    explicit ProgressHUD(const Rect& frame = {});
    std::string className() const override { return "ProgressHUD"; }
    // Covers `view` (added as its top subview) and shows, fading in over kFadeDuration when animated.
    static std::shared_ptr<ProgressHUD> show(View* view, bool animated);
    void show(bool animated);
    // Fades out (when animated) and leaves its superview.
    void hide(bool animated);
    bool isShowing() const { return m_showing; }
    std::string labelText;
    std::string detailsLabelText;
    void setLabelText(std::string text) {
        labelText = std::move(text);
        setNeedsDisplay();
    }
    void setDetailsLabelText(std::string text) {
        detailsLabelText = std::move(text);
        setNeedsDisplay();
    }
    const std::shared_ptr<ActivityIndicatorView>& indicator() const { return m_indicator; }
    static constexpr double kFadeDuration = 0.3;

    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

private:
    Rect boxRect() const;
    std::shared_ptr<ActivityIndicatorView> m_indicator;
    bool m_showing = false;
    int m_generation = 0;
};

}  // namespace kit
