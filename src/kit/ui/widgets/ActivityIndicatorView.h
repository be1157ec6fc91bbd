#pragma once
#include <memory>
#include <string>

#include "kit/core/RunLoop.h"
#include "kit/ui/View.h"

namespace kit {

enum class ActivityIndicatorStyle { Medium, Large };

// A spinner: twelve spokes turning on the run loop's clock while animating.
// Interface-file properties: "style" ("medium"/"large"), "color", "hidesWhenStopped", "animating".
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(const Rect& frame = {});
    explicit ActivityIndicatorView(ActivityIndicatorStyle style);
    ~ActivityIndicatorView() override;
    std::string className() const override { return "ActivityIndicatorView"; }
    ActivityIndicatorStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorStyle value) {
        m_style = value;
        setNeedsDisplay();
    }
    Color color() const { return m_color; }
    void setColor(const Color& value) {
        m_color = value;
        setNeedsDisplay();
    }
    bool hidesWhenStopped = true;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer != nullptr; }
    // The spoke drawn brightest (0...11); moves on every 1/12 s while animating.
    int step() const { return m_step; }

    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

private:
    ActivityIndicatorStyle m_style = ActivityIndicatorStyle::Medium;
    Color m_color = Color::gray();
    std::shared_ptr<Timer> m_timer;
    int m_step = 0;
};

}  // namespace kit
