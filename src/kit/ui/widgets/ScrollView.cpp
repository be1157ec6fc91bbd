/*
 * Scrolls by moving the view's bounds origin. A pan recognizer feeds handlePan, which turns the
 * finger's translation into offsets through draggedOffset. That call clamps the offset and lets a
 * refresh control's pull go past the top. Wheel clicks and scrollRectToVisible go through the same
 * clamping. Every real offset change updates the indicator, then calls didScroll, then tells the
 * delegate, in that order. The vertical indicator is a lazily made subview placed in content
 * coordinates. A show counter makes sure only the latest delayed hide takes effect.
 */
#include "kit/ui/widgets/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "kit/core/Dispatch.h"
#include "kit/ui/widgets/RefreshControl.h"

namespace kit {

namespace {
// The indicator is 3 points wide, inset 3 points from the right edge and from the top and bottom.
constexpr double kIndicatorWidth = 3, kIndicatorMargin = 3;
}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    // Content outside the visible bounds is not drawn.
    setClipsToBounds(true);
    m_pan = std::make_shared<PanGestureRecognizer>();
    // The window may still hold the recognizer for a touch after this view is gone.
    m_pan->addTarget([this, alive = m_alive](GestureRecognizer& g) {
        // The shared flag outlives the view, so the callback can check it without touching a
        // destroyed view.
        if (*alive) handlePan(g);
    });
    addGestureRecognizer(m_pan);
}

ScrollView::~ScrollView() {
    *m_alive = false;
}

void ScrollView::setContentSize(Size size) {
    // Subclasses set their content size while laying out: asking for another layout when nothing
    // changed would lay them out on every pass.
    if (size == m_contentSize) return;
    m_contentSize = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    // Only stored; it takes effect through the min/max offsets on the next clamp or drag, and the
    // current offset is not moved.
    m_inset = inset;
}

void ScrollView::setContentOffset(Point offset, ScrollAnimation) {
    // The offset changes at once; the compositor shows the new position on its next frame.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    Rect b = bounds();
    // An unchanged offset returns early, so no didScroll or delegate call is made.
    if (b.origin == offset) {
        return;
    }
    setBounds({offset, b.size});
    if (isShowingScrollIndicator()) placeIndicator();
    didScroll();
    if (delegate) delegate->scrollViewDidScroll(*this);
}

void ScrollView::flashScrollIndicators() {
    showIndicator();
    hideIndicatorLater();
}

void ScrollView::showIndicator() {
    // Nothing shows unless the content is taller than the view by more than half a point.
    if (!showsVerticalScrollIndicator || m_contentSize.height <= bounds().height() + 0.5) return;
    if (!m_indicator) {
        m_indicator = View::create<View>(Rect{});
        m_indicator->name = "verticalScrollIndicator";
        m_indicator->userInteractionEnabled = false;
        // Mid grey reads on light and dark content alike.
        m_indicator->setBackgroundColor(Color::white(0.55, 0.85));
        m_indicator->layer()->setCornerRadius(kIndicatorWidth / 2);
    }
    // Each show bumps the count, which a pending hideIndicatorLater compares against.
    ++m_indicatorShowing;
    // The indicator is re-added if something removed it from this view.
    if (m_indicator->superview() != this) addSubview(m_indicator);
    bringSubviewToFront(m_indicator.get());
    m_indicator->setHidden(false);
    placeIndicator();
}

void ScrollView::hideIndicatorLater() {
    if (!m_indicator) return;
    std::weak_ptr<View> weak = weak_from_this();
    // Captures the count at scheduling time. The hide is skipped if the view is gone, a later show
    // happened, or a drag is in progress.
    DispatchQueue::main().asyncAfter(kIndicatorShowTime, [weak, shown = m_indicatorShowing] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self || !self->m_indicator || self->m_indicatorShowing != shown || self->m_dragging) return;
        self->m_indicator->setHidden(true);
    });
}

void ScrollView::placeIndicator() {
    Rect b = bounds();
    double track = std::max(0.0, b.height() - 2 * kIndicatorMargin);
    // Example: height 400, content 1600: track 394, knob = max(36, 394 × 400 / 1600 = 98.5) =
    // 98.5, never taller than the track.
    double knob = std::min(track, std::max(36.0, track * b.height() / std::max(1.0, m_contentSize.height)));
    double lo = minimumContentOffset().y, hi = maximumContentOffset().y;
    // The fraction of the scroll range travelled, or 0 when the content cannot scroll. Halfway,
    // the knob sits at 3 + (394 - 98.5) × 0.5 below the visible top.
    double f = hi > lo ? std::clamp((b.minY() - lo) / (hi - lo), 0.0, 1.0) : 0;
    m_indicator->setFrame({b.maxX() - kIndicatorMargin - kIndicatorWidth,
                           b.minY() + kIndicatorMargin + (track - knob) * f, kIndicatorWidth, knob});
}

Point ScrollView::minimumContentOffset() const {
    // The leading insets let the content sit that far from the view's top and left.
    return {-m_inset.left, -m_inset.top};
}

Point ScrollView::maximumContentOffset() const {
    Size s = bounds().size;
    Point lo = minimumContentOffset();
    // Never below the minimum. Example: content height 1000, bottom inset 20, view 400: max y =
    // 620; content of 300 gives the minimum.
    return {std::max(lo.x, m_contentSize.width + m_inset.right - s.width),
            std::max(lo.y, m_contentSize.height + m_inset.bottom - s.height)};
}

Point ScrollView::clampedOffset(Point p) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::scrollRectToVisible(const Rect& r) {
    Point o = contentOffset();
    Size s = bounds().size;
    // Each axis moves as little as needed. The leading edge is checked last, so a rect bigger than
    // the view shows its top or left.
    if (r.maxX() > o.x + s.width) o.x = r.maxX() - s.width;
    if (r.minX() < o.x) o.x = r.minX();
    if (r.maxY() > o.y + s.height) o.y = r.maxY() - s.height;
    if (r.minY() < o.y) o.y = r.minY();
    setContentOffset(clampedOffset(o));
}

bool ScrollView::scrollWheel(Point, double clicks) {
    // Returning false leaves the wheel to the surrounding views.
    if (!scrollEnabled || m_dragging || clicks == 0 || !std::isfinite(clicks)) return false;
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Vertical wins whenever it can scroll; the sideways axis is used only when vertical cannot.
    const bool vertical = hi.y > lo.y, sideways = !vertical && hi.x > lo.x;
    if (!vertical && !sideways) return false;
    Point from = contentOffset(), to = from;
    double& along = vertical ? to.y : to.x;
    if (pagingEnabled) {
        // A page a click, settling on a page.
        double page = vertical ? bounds().height() : bounds().width();
        if (page <= 0) return false;
        // Fractional clicks round to whole pages, but at least one.
        double pages = std::max(1.0, std::round(std::abs(clicks)));
        // Positive clicks go back. Example: page 400, offset 790, clicks +1: round(1.975) = 2,
        // minus 1, gives 400.
        along = (std::round(along / page) - std::copysign(pages, clicks)) * page;
    } else {
        // Positive clicks lower the offset, moving towards the content's top or left.
        along -= clicks * kWheelStep;
    }
    to = clampedOffset(to);
    // Already at the end in that direction: reports the wheel as not used.
    if (to == from) return false;
    setContentOffset(to);
    return true;
}

Point ScrollView::draggedOffset(Point p) const {
    Point clamped = clampedOffset(p);
    // With a refresh control the content follows a pull past its top at half the finger's pace.
    double top = minimumContentOffset().y;
    // Example: top 0, finger asking for y -100: the content shows y -50 and the pull reported is
    // 50. A disabled control gets the clamped offset, so its pull is 0.
    if (m_refreshControl && m_refreshControl->isEnabled() && p.y < top) clamped.y = top - (top - p.y) / 2;
    // Called on every drag step while a control exists, so its spinner tracks the pull.
    if (m_refreshControl) m_refreshControl->setPullDistance(std::max(0.0, top - clamped.y));
    return clamped;
}

// handlePan calls this only when m_refreshControl is set.
void ScrollView::endPull() {
    double top = minimumContentOffset().y;
    double pulled = top - contentOffset().y;
    auto control = m_refreshControl;
    // The distance is read before any reset. A pull of 70 points or more while idle starts a
    // refresh.
    bool trigger = pulled >= RefreshControl::kTriggerDistance && !control->isRefreshing();
    control->setPullDistance(0);
    if (trigger) {
        control->beginRefreshing();
        // Actions are sent after beginRefreshing, so a handler sees isRefreshing() as true and the
        // content already held down.
        control->sendActions(ControlEvent::ValueChanged);
        return;
    }
    // A short pull snaps back to the top. During a refresh the content stays where it is.
    if (pulled > 0 && !control->isRefreshing()) setContentOffset({contentOffset().x, top});
}

void ScrollView::setRefreshControl(RefreshControl* control) {
    // Not owned; RefreshControl clears it when it leaves this view.
    m_refreshControl = control;
}

void ScrollView::handlePan(GestureRecognizer& g) {
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    Point t = pan.translationIn(this);
    switch (g.state()) {
        case GestureState::Began: {
            // The touch's starting point is the current location minus the translation so far.
            Point start{pan.locationIn(this).x - t.x, pan.locationIn(this).y - t.y};
            // Decided once, at Began; the subclass keeps the gesture until it ends.
            m_panTakenBySubclass = shouldHandlePanItself(start, t);
            if (m_panTakenBySubclass) {
                panMoved(t);
                return;
            }
            // With scrolling off, m_dragging stays false, so the later states are ignored too.
            if (!scrollEnabled) return;
            m_panStartOffset = contentOffset();
            m_dragging = true;
            showIndicator();
            if (delegate) delegate->scrollViewWillBeginDragging(*this);
            // The content follows the finger: the offset is the start offset minus the
            // translation.
            setContentOffset(draggedOffset({m_panStartOffset.x - t.x, m_panStartOffset.y - t.y}));
            break;
        }
        case GestureState::Changed:
            if (m_panTakenBySubclass) {
                panMoved(t);
                return;
            }
            if (!m_dragging) return;
            setContentOffset(draggedOffset({m_panStartOffset.x - t.x, m_panStartOffset.y - t.y}));
            break;
        case GestureState::Ended:
        case GestureState::Cancelled:
        case GestureState::Failed:
            if (m_panTakenBySubclass) {
                m_panTakenBySubclass = false;
                panEnded(t);
                return;
            }
            if (!m_dragging) return;
            m_dragging = false;
            // The indicator hides later, and a pull is resolved before paging settles the offset.
            hideIndicatorLater();
            if (m_refreshControl) endPull();
            if (pagingEnabled) {
                Size s = bounds().size;
                Point o = contentOffset();
                // The page the drag points towards: past a third of a page moves on.
                auto settle = [](double offset, double start, double page) {
                    if (page <= 0) return offset;
                    double base = std::round(start / page);
                    double moved = (offset - start) / page;
                    if (moved > 1.0 / 3)
                        base += std::ceil(moved - 1.0 / 3);
                    else if (moved < -1.0 / 3)
                        base -= std::ceil(-moved - 1.0 / 3);
                    return base * page;
                };
                // Clamped so paging never settles beyond the last page.
                setContentOffset(clampedOffset(
                    {settle(o.x, m_panStartOffset.x, s.width), settle(o.y, m_panStartOffset.y, s.height)}));
            }
            if (delegate) delegate->scrollViewDidEndDragging(*this);
            break;
        default:
            break;
    }
}

const PropertyTable& ScrollView::propertyTable() {
    using T = PropertyTable;
    // A flag the scroll view reads when the user drags (nothing to redraw).
    auto flag = [](bool ScrollView::*field) { return [field](ScrollView& v, bool on) { v.*field = on; }; };
    static const PropertyTable table =
        T::extending<ScrollView>(View::propertyTable())
            .setOnly("contentWidth", decode::number,
                     [](ScrollView& v, double w) {
                         // Each setter changes one dimension and keeps the other.
                         v.setContentSize({w, v.contentSize().height});
                     })
            .setOnly("contentHeight", decode::number,
                     [](ScrollView& v, double h) {
                         v.setContentSize({v.contentSize().width, h});
                     })
            .add("pagingEnabled", decode::boolean, &ScrollView::pagingEnabled, flag(&ScrollView::pagingEnabled),
                 T::NotDumped)
            .add("scrollEnabled", decode::boolean, &ScrollView::scrollEnabled, flag(&ScrollView::scrollEnabled),
                 T::NotDumped)
            .add("bounces", decode::boolean, &ScrollView::bounces, flag(&ScrollView::bounces), T::NotDumped)
            .add("showsHorizontalScrollIndicator", decode::boolean, &ScrollView::showsHorizontalScrollIndicator,
                 flag(&ScrollView::showsHorizontalScrollIndicator), T::NotDumped)
            .add("showsVerticalScrollIndicator", decode::boolean, &ScrollView::showsVerticalScrollIndicator,
                 flag(&ScrollView::showsVerticalScrollIndicator), T::NotDumped)
            .dumpOnly("contentOffset",
                      [](const ScrollView& v) {
                          // Shown in dumps as a two-number array; not settable from interface
                          // files.
                          return Value(Value::Array{v.contentOffset().x, v.contentOffset().y});
                      })
            .dumpOnly("contentSize", [](const ScrollView& v) {
                return Value(Value::Array{v.contentSize().width, v.contentSize().height});
            });
    return table;
}

}  // namespace kit
