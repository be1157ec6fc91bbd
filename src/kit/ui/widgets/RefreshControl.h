#pragma once
#include <memory>
#include <string>

#include "kit/ui/widgets/ActivityIndicatorView.h"
#include "kit/ui/widgets/Control.h"

namespace kit {

// Pull-to-refresh: added to a scroll view, it sits above the content's top. Pulling the content
// down by kTriggerDistance points or more and letting go starts refreshing (a spinner shows, the
// content stays moved down) and sends ValueChanged; endRefreshing lets the content back up.
//
// Dumps show "refreshing".
class RefreshControl : public Control {
public:
    static constexpr double kHeight = 60;
    static constexpr double kTriggerDistance = 70;

    RefreshControl();
    std::string className() const override { return "RefreshControl"; }
    KIT_DECLARE_PROPERTIES()

    bool isRefreshing() const { return m_refreshing; }
    void beginRefreshing();
    void endRefreshing();
    // How far the content is pulled now (the scroll view tells it while a drag pulls).
    void setPullDistance(double points);
    double pullDistance() const { return m_pull; }

    void didMoveToSuperview() override;
    void willMoveToSuperview(View* newSuperview) override;
    void layoutSubviews() override;

private:
    void placeInScrollView();
    std::shared_ptr<ActivityIndicatorView> m_spinner;
    bool m_refreshing = false;
    double m_pull = 0;
};

}  // namespace kit
