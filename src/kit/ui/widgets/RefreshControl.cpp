/*
 * Ties the control to a scroll view's pull-to-refresh. Moving into a ScrollView registers the
 * control and places it as a full-width strip just above the content. Leaving the scroll view
 * unregisters it. The scroll view reports the pull through setPullDistance, which fades the
 * spinner in. begin/endRefreshing start or stop the spinner and move the content down by kHeight
 * or back to its top. endRefreshing leaves the content alone while the user is dragging.
 */
#include "kit/ui/widgets/RefreshControl.h"

#include <algorithm>

#include "kit/ui/widgets/ScrollView.h"

namespace kit {

// Starts as a zero-width strip above the content's origin; placeInScrollView later gives it the
// scroll view's width.
RefreshControl::RefreshControl() : Control(Rect{0, -kHeight, 0, kHeight}) {
    m_spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Medium);
    m_spinner->setColor(Color::gray());
    addSubview(m_spinner);
}

void RefreshControl::willMoveToSuperview(View* newSuperview) {
    // Clears the registration only if the scroll view still points at this control, so another
    // control's registration is kept.
    if (auto* scroll = dynamic_cast<ScrollView*>(superview()); scroll && scroll->refreshControl() == this)
        scroll->setRefreshControl(nullptr);
    Control::willMoveToSuperview(newSuperview);
}

void RefreshControl::didMoveToSuperview() {
    Control::didMoveToSuperview();
    if (auto* scroll = dynamic_cast<ScrollView*>(superview())) {
        scroll->setRefreshControl(this);
        // Placed after registering, using the scroll view's current width.
        placeInScrollView();
    }
}

void RefreshControl::placeInScrollView() {
    auto* scroll = superview();
    if (!scroll) return;
    // For example, in a scroll view 320 wide the frame becomes {0, -60, 320, 60}, so the strip is
    // hidden until the content is pulled down.
    setFrame({0, -kHeight, scroll->bounds().size.width, kHeight});
    autoresizingMask = Autoresizing::FlexibleWidth;
}

void RefreshControl::layoutSubviews() {
    Control::layoutSubviews();
    Size s = bounds().size;
    Size spin = m_spinner->frame().size;
    // Centres the spinner at its own size.
    m_spinner->setFrame({(s.width - spin.width) / 2, (s.height - spin.height) / 2, spin.width, spin.height});
}

void RefreshControl::setPullDistance(double points) {
    m_pull = points;
    // The distance is always recorded, but a running refresh keeps the spinner fully shown.
    if (m_refreshing) return;
    // The spinner fades in with the pull, still, until the pull is long enough.
    m_spinner->setHidden(points <= 0);
    // Example: a 35-point pull gives alpha 0.5; 70 points or more gives 1.
    m_spinner->setAlpha(std::clamp(points / kTriggerDistance, 0.0, 1.0));
}

void RefreshControl::beginRefreshing() {
    // Calling it while already refreshing does nothing.
    if (m_refreshing) return;
    m_refreshing = true;
    m_spinner->setAlpha(1);
    m_spinner->startAnimating();
    if (auto* scroll = dynamic_cast<ScrollView*>(superview())) {
        Point top = scroll->minimumContentOffset();
        // Only when the content is pulled past its top is it moved to kHeight above the top (with
        // a zero inset, y = -60), so the spinner strip stays in view.
        if (scroll->contentOffset().y < top.y) scroll->setContentOffset({scroll->contentOffset().x, top.y - kHeight});
    }
}

void RefreshControl::endRefreshing() {
    if (!m_refreshing) return;
    m_refreshing = false;
    m_spinner->stopAnimating();
    if (auto* scroll = dynamic_cast<ScrollView*>(superview())) {
        Point top = scroll->minimumContentOffset();
        // While a finger is still dragging, the drag owns the offset, so the content is not
        // snapped back.
        if (scroll->contentOffset().y < top.y && !scroll->isDragging())
            scroll->setContentOffset({scroll->contentOffset().x, top.y});
    }
}

const PropertyTable& RefreshControl::propertyTable() {
    static const PropertyTable table =
        PropertyTable::extending<RefreshControl>(Control::propertyTable())
            .dumpOnly("refreshing", [](const RefreshControl& r) { return Value(r.isRefreshing()); });
    return table;
}

}  // namespace kit
