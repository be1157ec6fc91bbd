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
    ActivityIndicatorStyle style = ActivityIndicatorStyle::Medium;
    Color color = Color::gray();
    bool hidesWhenStopped = true;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer != nullptr; }
    // The spoke drawn brightest (0...11); moves on every 1/12 s while animating.
    int step() const { return m_step; }

    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

private:
    std::shared_ptr<Timer> m_timer;
    int m_step = 0;
};

}  // namespace kit
