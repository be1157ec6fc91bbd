/*
 * Shows items from a data source as a row or a wheel around a fractional scroll offset, where
 * offset n puts item n in the centre. reloadData fetches the item count and setScrollOffset moves
 * the offset. Both call loadVisibleViews, which keeps views only for items inside the visible
 * window, recycles the rest through a pool and stacks the kept views by depth. A drag moves the
 * offset, a release snaps it to a whole item, and a tap is reported to the delegate. Scroll-wheel
 * clicks and glideTo animate the offset with a display link.
 */
#include "kit/ui/widgets/Carousel.h"

#include <algorithm>
#include <cmath>

#include "kit/core/RunLoop.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/DisplayLink.h"
#include "kit/ui/Storyboard.h"

namespace kit {

KIT_REGISTER_VIEW(Carousel);

namespace {
constexpr double kTapSlop = 8;  // points a touch may move and still be a tap
}

Carousel::Carousel(const Rect& frame) : View(frame) {
    // Clipped so that items placed beyond the carousel's edges do not show.
    setClipsToBounds(true);
}

Carousel::~Carousel() {
    // The display link holds only a weak reference, but stopping it here keeps it from firing for
    // a carousel that no longer exists.
    stopGlide();
}

void Carousel::setType(CarouselType type) {
    m_type = type;
    setNeedsLayout();
}

double Carousel::option(CarouselOption o, double fallback) const {
    // With no delegate, every option takes its fallback; the const_cast is there only because the
    // delegate takes a mutable carousel.
    return delegate ? delegate->valueForOption(const_cast<Carousel&>(*this), o, fallback) : fallback;
}

bool Carousel::wraps() const {
    // By default a linear carousel does not wrap and the rotary kinds do.
    return option(CarouselOption::Wrap, m_type == CarouselType::Linear ? 0.0 : 1.0) != 0.0;
}

double Carousel::spacing() const {
    return option(CarouselOption::Spacing, 1.0);
}

int Carousel::visibleCount() const {
    // By default 7 items are visible for linear and 9 for the wheels.
    return static_cast<int>(option(CarouselOption::VisibleItems, m_type == CarouselType::Linear ? 7 : 9));
}

int Carousel::wrapped(int index) const {
    if (m_count <= 0) return -1;
    if (!wraps()) return index >= 0 && index < m_count ? index : -1;
    // The double modulo also maps negative indices: with 5 items, -1 becomes 4 and 7 becomes 2.
    return ((index % m_count) + m_count) % m_count;
}

void Carousel::reloadData() {
    for (auto& [i, v] : m_views) v->removeFromSuperview();
    m_views.clear();
    m_pool.clear();
    m_count = dataSource ? std::max(0, dataSource->numberOfItems(*this)) : 0;
    // Without wrapping the offset stays within 0 to count minus 1: 3 items allow 0 to 2, and an
    // empty carousel pins the offset to 0.
    if (!wraps()) m_offset = std::clamp(m_offset, 0.0, std::max(0.0, m_count - 1.0));
    loadVisibleViews();
}

View* Carousel::itemView(int index) const {
    auto it = m_views.find(index);
    return it == m_views.end() ? nullptr : it->second.get();
}

int Carousel::currentItemIndex() const {
    // lround rounds halves away from zero, so an offset of 2.5 counts as item 3.
    return wrapped(static_cast<int>(std::lround(m_offset)));
}

void Carousel::setScrollOffset(double offset) {
    if (!wraps()) offset = std::clamp(offset, 0.0, std::max(0.0, m_count - 1.0));
    // An unchanged offset skips re-placing the views.
    if (offset == m_offset) return;
    m_offset = offset;
    loadVisibleViews();
}

Carousel::Placement Carousel::placementFor(double relative) const {
    const Rect b = bounds();
    const double w = m_itemSize.width, h = m_itemSize.height;
    // In a linear carousel each unit of offset moves an item by one item width times the spacing.
    // Depth is -|relative|, so the centre item is nearest.
    const double step = w * spacing();
    double x = relative * step, scale = 1.0, depth = -std::abs(relative);
    if (m_type != CarouselType::Linear) {
        // Items sit on a circle whose circumference holds the visible items at the spacing.
        const int n = std::max(3, visibleCount());
        const double angle = relative * 2 * M_PI / n;
        // The radius is chosen so that n steps of arc fill the circle. With a width of 100,
        // spacing 1 and n = 9, the radius is about 143 and items sit 40 degrees apart.
        const double radius = step * n / (2 * M_PI);
        x = radius * std::sin(angle);
        const double c = std::cos(angle);
        // Seen from outside the centre item is nearest; from inside (inverted) it is furthest.
        depth = m_type == CarouselType::Rotary ? c : -c;
        // Scale follows depth from 0.75 to 1.25, so the front item of a rotary wheel is 1.25 times
        // the item size.
        scale = 1.0 + 0.25 * depth;
    }
    const double sw = w * scale, sh = h * scale;
    // Items are centred vertically, and x is the offset of each item's centre from the middle of
    // the bounds.
    return {Rect{b.midX() + x - sw / 2, b.midY() - sh / 2, sw, sh}, depth};
}

void Carousel::loadVisibleViews() {
    // With no items or no data source, every view goes back to the pool.
    if (m_count <= 0 || !dataSource) {
        for (auto& [i, v] : m_views) {
            v->removeFromSuperview();
            m_pool.push_back(v);
        }
        m_views.clear();
        return;
    }
    const int half = visibleCount() / 2;
    const int centre = static_cast<int>(std::lround(m_offset));
    std::map<int, double> wanted;  // item index -> position relative to the centre
    // If the window wraps past the item count, an index can come up twice; only its first accepted
    // position, from the left, gets a slot.
    for (int k = -half; k <= half; ++k) {
        int index = wrapped(centre + k);
        if (index < 0 || wanted.count(index)) continue;
        double rel = centre + k - m_offset;
        // Wheel items more than a quarter turn from the front are skipped. With 9 visible, that
        // means |rel| above 2.25, so at a whole offset only 5 items load.
        if (m_type != CarouselType::Linear && std::abs(rel) * 2 * M_PI / std::max(3, visibleCount()) > M_PI / 2 + 1e-9)
            continue;  // behind the wheel's edge
        wanted[index] = rel;
    }
    // Views whose items left the window are detached and pooled for reuse.
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!wanted.count(it->first)) {
            it->second->removeFromSuperview();
            m_pool.push_back(it->second);
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::pair<double, View*>> order;
    for (const auto& [index, rel] : wanted) {
        // operator[] inserts an empty slot for a new index, which is filled just below.
        auto& view = m_views[index];
        if (!view) {
            std::shared_ptr<View> reuse;
            if (!m_pool.empty()) {
                reuse = m_pool.back();
                m_pool.pop_back();
            }
            // The data source may reconfigure the pooled view or return a different one. A null
            // result becomes an empty view, so no slot stays empty.
            view = dataSource->viewForItem(*this, index, reuse);
            if (!view) view = View::create<View>(Rect{});
            // The item size is fixed by the first item with a sized frame; otherwise it is 40% by
            // 60% of the carousel's height, so a carousel 200 high gets 80 by 120 items.
            if (m_itemSize.width <= 0 || m_itemSize.height <= 0) {
                Size s = view->frame().size;
                m_itemSize = s.width > 0 && s.height > 0 ? s : Size{bounds().height() * 0.4, bounds().height() * 0.6};
            }
            view->userInteractionEnabled = false;  // the carousel takes the touches
            view->name = "carouselItem" + std::to_string(index);
        }
        Placement p = placementFor(rel);
        view->setFrame(p.frame);
        order.emplace_back(p.depth, view.get());
    }
    // Nearest last, so it is drawn on top.
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // New views are added only now, after their frames have been set.
    for (auto& [depth, v] : order) {
        if (v->superview() != this) {
            for (auto& [i, sv] : m_views)
                if (sv.get() == v) addSubview(sv);
        }
    }
    // Bringing each view to the front in ascending depth leaves the nearest on top.
    for (auto& [depth, v] : order) bringSubviewToFront(v);
    setNeedsDisplay();
}

void Carousel::layoutSubviews() {
    View::layoutSubviews();
    // Placement depends on the bounds, so every layout pass re-places the items.
    loadVisibleViews();
}

int Carousel::itemAt(Point p) const {
    const auto& subs = subviews();
    // Subviews are walked front to back, so where items overlap the nearer one gets the tap.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if ((*it)->isHidden() || !(*it)->frame().contains(p)) continue;
        for (const auto& [index, v] : m_views)
            if (v == *it) return index;
    }
    return -1;
}

void Carousel::touchesBegan(const std::vector<Touch>& touches, const Event&) {
    if (touches.empty()) return;
    stopGlide();  // the finger catches the wheel where it is
    m_touchStart = touches.front().locationIn(this);
    // Drag offsets are measured from the touch start, so a drag moves the offset without adding up
    // rounding errors.
    m_offsetAtTouch = m_offset;
    m_dragging = true;
    m_moved = false;
}

void Carousel::touchesMoved(const std::vector<Touch>& touches, const Event&) {
    if (!m_dragging || touches.empty() || m_itemSize.width <= 0) return;
    Point p = touches.front().locationIn(this);
    double dx = p.x - m_touchStart.x;
    // Once the finger has moved more than 8 points, the touch stays a drag even if it comes back.
    if (std::abs(dx) > kTapSlop) m_moved = true;
    // A drag to the right lowers the offset by one per item step. With a width of 100 and spacing
    // 1, a 250-point drag from offset 3 gives 0.5.
    if (m_moved) setScrollOffset(m_offsetAtTouch - dx / (m_itemSize.width * spacing()));
}

void Carousel::touchesEnded(const std::vector<Touch>& touches, const Event&) {
    if (!m_dragging) return;
    m_dragging = false;
    // Whether dragged or caught in a glide, the wheel comes to rest on an item.
    const bool moved = m_moved;
    if (moved || touches.empty()) {
        setScrollOffset(std::round(m_offset));
        return;
    }
    // A tap finds the item under the finger first; the offset still snaps before the delegate
    // hears of the selection.
    int index = itemAt(touches.front().locationIn(this));
    setScrollOffset(std::round(m_offset));
    if (index >= 0 && delegate) delegate->didSelectItem(*this, index);
}

void Carousel::touchesCancelled(const std::vector<Touch>&, const Event&) {
    // A cancelled drag also comes to rest on a whole item.
    if (m_dragging) setScrollOffset(std::round(m_offset));
    m_dragging = false;
}

bool Carousel::scrollWheel(Point, double clicks) {
    if (m_count <= 0 || m_dragging || !std::isfinite(clicks)) return false;
    // Fractional clicks add up, and only whole clicks move the wheel: 0.4 then 0.7 gives one step
    // with about 0.1 left over.
    m_wheelRest += clicks;
    double whole = std::trunc(m_wheelRest);
    m_wheelRest -= whole;
    // During a glide, the steps count from its target, so quick clicks add up. A positive click
    // lowers the offset by one.
    if (whole != 0) glideTo((m_glide ? m_glideTo : std::round(m_offset)) - whole);
    return true;
}

std::optional<double> Carousel::glideTarget() const {
    if (!m_glide) return std::nullopt;
    return m_glideTo;
}

void Carousel::glideTo(double offset) {
    if (!wraps()) offset = std::clamp(offset, 0.0, std::max(0.0, m_count - 1.0));
    auto weak = weakSelf(this);
    // If the offset is already at the target, or there is no shared pointer to capture weakly, the
    // offset is set directly with no animation.
    if (offset == m_offset || weak.expired()) {
        stopGlide();
        setScrollOffset(offset);
        return;
    }
    // A new glide starts from where the wheel is now, so it never jumps.
    m_glideFrom = m_offset;
    m_glideTo = offset;
    m_glideStart = RunLoop::main().now();
    // A link that is already running keeps going and picks up the new start point and target.
    if (m_glide) return;
    m_glide = DisplayLink::make([weak](DisplayLink&) {
        if (auto self = weak.lock()) self->glideStep();
    });
    m_glide->add();
}

void Carousel::glideStep() {
    // Progress t runs from 0 to 1 over kWheelTurnDuration. At the end the exact target is set and
    // the link is stopped.
    const double t = (RunLoop::main().now() - m_glideStart) / kWheelTurnDuration;
    if (t >= 1) {
        const double target = m_glideTo;
        stopGlide();
        setScrollOffset(target);
        return;
    }
    setScrollOffset(m_glideFrom + (m_glideTo - m_glideFrom) * applyTiming(TimingFunction::EaseOut, t));
}

void Carousel::stopGlide() {
    if (!m_glide) return;
    // The link is moved out first, so m_glide is already empty while the link is invalidated.
    auto link = std::move(m_glide);
    link->invalidate();
}

const PropertyTable& Carousel::propertyTable() {
    static const decode::EnumTable<CarouselType> types{{"linear", CarouselType::Linear},
                                                       {"rotary", CarouselType::Rotary},
                                                       {"invertedRotary", CarouselType::InvertedRotary}};
    // "type" can be read and written; "items" and "currentItem" appear only in dumps.
    static const PropertyTable table =
        PropertyTable::extending<Carousel>(View::propertyTable())
            .add("type", types, &Carousel::type, &Carousel::setType)
            .dumpOnly("items", [](const Carousel& c) { return Value(c.numberOfItems()); })
            .dumpOnly("currentItem", [](const Carousel& c) { return Value(c.currentItemIndex()); });
    return table;
}

}  // namespace kit
