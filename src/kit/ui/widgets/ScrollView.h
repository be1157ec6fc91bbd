#pragma once
#include <memory>
#include <string>

#include "kit/ui/Gesture.h"
#include "kit/ui/View.h"

namespace kit {

class ScrollView;
class RefreshControl;

// What a scroll view tells its delegate.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // After every change of the content offset (drags, code, paging).
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&) {}
};

enum class ScrollAnimation { None, Animated };

// A view whose bounds origin is the content offset: a pan moves the content, kept within the
// content size grown by the content inset (no bounce, no deceleration). With paging on, a drag
// settles on the nearest page (a page is the view's size). The mouse wheel over it scrolls it too:
// kWheelStep points a click (a page a click with paging on), vertically, or sideways when the
// content only scrolls sideways.
//
// Interface-file properties: "contentWidth", "contentHeight", "pagingEnabled", "scrollEnabled",
// "showsHorizontalScrollIndicator", "showsVerticalScrollIndicator", "bounces" (accepted, stored).
class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;
    std::string className() const override { return "ScrollView"; }

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    // Sets the offset as given (code may place it anywhere, as the platform allows); the delegate is
    // told. The offset changes at once also when animated (the next frame shows it).
    void setContentOffset(Point offset, ScrollAnimation animation = ScrollAnimation::None);
    EdgeInsets contentInset() const { return m_inset; }
    void setContentInset(const EdgeInsets& inset);
    // The offsets a drag may reach.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Moves the content so that `rect` (content coordinates) is visible.
    void scrollRectToVisible(const Rect& rect);

    bool pagingEnabled = false;
    bool scrollEnabled = true;
    bool bounces = true;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    ScrollViewDelegate* delegate = nullptr;  // not owned

    bool isDragging() const { return m_dragging; }
    // Shows the vertical scroll indicator for a moment where the content is taller than the view,
    // a hint that it scrolls; it also shows while the content is dragged.
    void flashScrollIndicators();
    bool isShowingScrollIndicator() const { return m_indicator && !m_indicator->isHidden(); }
    static constexpr double kIndicatorShowTime = 1.5;
    // The refresh control added to this scroll view (it registers itself), if any: a drag may
    // then pull the content down past its top, and a long enough pull starts a refresh.
    RefreshControl* refreshControl() const { return m_refreshControl; }
    void setRefreshControl(RefreshControl* control);
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return m_pan; }

    // How far one wheel click moves the content, in points.
    static constexpr double kWheelStep = 40;
    // Wheel clicks (positive: the wheel turned away from the user, towards the content's top).
    // False, leaving the wheel to the views around, when scrolling is off, the content fits, or
    // it already shows its end in that direction.
    bool scrollWheel(Point windowPoint, double clicks) override;

    KIT_DECLARE_PROPERTIES()

protected:
    // Called after every offset change, before the delegate (subclasses lay out tiles here).
    virtual void didScroll() {}
    // A pan the scroll view may hand to a subclass instead (a table's row swipe): return true to
    // take the gesture; then panMoved/panEnded get it instead of scrolling.
    virtual bool shouldHandlePanItself(Point /*startInSelf*/, Point /*translation*/) { return false; }
    virtual void panMoved(Point /*translation*/) {}
    virtual void panEnded(Point /*translation*/) {}
    Point clampedOffset(Point p) const;
    // The offset a drag to `p` shows: clamped, except for the pull of a refresh control.
    Point draggedOffset(Point p) const;

private:
    void endPull();
    void showIndicator();
    void hideIndicatorLater();
    void placeIndicator();
    std::shared_ptr<View> m_indicator;
    unsigned m_indicatorShowing = 0;  // counts the shows, so that only the latest one hides it
    RefreshControl* m_refreshControl = nullptr;
    void handlePan(GestureRecognizer& g);
    Size m_contentSize;
    EdgeInsets m_inset;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Point m_panStartOffset;
    bool m_dragging = false;
    bool m_panTakenBySubclass = false;
};

}  // namespace kit
