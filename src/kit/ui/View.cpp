/*
 * Implements views whose frame, alpha, hidden state and colours live on a paired layer, with the
 * subview array and the layer's sublayers kept in the same order. Mutations record implicit
 * animations while an animate block is open on a shared stack. Layout is lazy: setNeedsLayout
 * flags a view and its ancestors, and layoutIfNeeded walks only the flagged branches, applying
 * anchor constraints and then layoutSubviews. Size changes push autoresizing into subviews.
 * Coordinate conversion, hit testing and the default touch forwarding follow the superview chain.
 * A property table and colour parser let interface files set layer and view attributes by key.
 */
#include "kit/ui/View.h"

#include <algorithm>
#include <cmath>

#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/MainThread.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
// Parameters of one animate call; recordAnimated reads only the innermost one.
struct AnimationBlock {
    double duration = 0;
    double delay = 0;
    TimingFunction curve = TimingFunction::EaseInEaseOut;
};
// Function-local static built on first use; nested animate calls push and pop, so back() is always
// the innermost open block.
std::vector<AnimationBlock>& blockStack() {
    static std::vector<AnimationBlock> s;
    return s;
}
}  // namespace

// The layer keeps a raw back pointer to this view, which the destructor clears.
View::View(const Rect& frame) : m_frame(frame), m_layer(Layer::make()) {
    m_layer->m_view = this;
    m_layer->setFrame(frame);
}

// Clears the raw back pointers that subviews, gestures and the layer hold, so none of them points
// at a destroyed view if another owner keeps them alive.
View::~View() {
    for (auto& v : m_subviews) v->m_superview = nullptr;
    for (auto& g : m_gestures) g->m_view = nullptr;
    if (m_layer) m_layer->m_view = nullptr;
}

// A null layer is ignored. The new layer takes the frame, background colour, opacity and hidden
// flag of the old one, and the old layer is unlinked from this view.
void View::setLayer(std::shared_ptr<Layer> layer) {
    KIT_ASSERT_MAIN_THREAD();
    if (!layer) return;
    layer->m_view = this;
    layer->setFrame(m_frame);
    if (m_layer) {
        layer->setBackgroundColor(m_layer->backgroundColor());
        layer->setOpacity(m_layer->opacity());
        layer->setHidden(m_layer->isHidden());
        m_layer->m_view = nullptr;
    }
    m_layer = std::move(layer);
}

bool View::inAnimationBlock() {
    return !blockStack().empty();
}

// Records only inside an animate block, only for a real change, and only when the innermost
// duration is positive; the block's delay becomes the animation's begin time.
void View::recordAnimated(const std::string& property, double from, double to) {
    if (blockStack().empty() || from == to) return;
    const auto& b = blockStack().back();
    if (b.duration <= 0) return;
    auto a = Animation::basic(property);
    a->fromValue = from;
    a->toValue = to;
    a->duration = b.duration;
    a->beginTime = b.delay;
    a->timing = b.curve;
    m_layer->addAnimation(a, "view." + property);
}

// Equal frames return early, so no animation, layout or redraw is queued. For example,
// (0,0,100,50) to (10,0,100,50) records only position.x going from 50 to 60, because
// recordAnimated drops the three unchanged values.
void View::setFrame(const Rect& frame) {
    KIT_ASSERT_MAIN_THREAD();
    if (frame == m_frame) return;
    Rect old = m_frame;
    recordAnimated("position.x", old.midX(), frame.midX());
    recordAnimated("position.y", old.midY(), frame.midY());
    recordAnimated("bounds.width", old.width(), frame.width());
    recordAnimated("bounds.height", old.height(), frame.height());
    m_frame = frame;
    m_layer->setFrame(frame);
    // Autoresizing, layout and redraw follow only a size change; a pure move leaves subviews
    // untouched.
    if (old.size != frame.size) {
        for (auto& v : m_subviews) v->applyAutoresizing(old.size, frame.size);
        setNeedsLayout();
        setNeedsDisplay();
    }
}

// The centre stays fixed while the size changes. Frame (0,0,100,100) with bounds 60x40 becomes
// (20,30,60,40). The stored bounds origin shifts content through the coordinate conversions, so
// the layer is dirtied even when the frame is unchanged.
void View::setBounds(const Rect& b) {
    KIT_ASSERT_MAIN_THREAD();
    m_boundsOrigin = b.origin;
    Rect f = m_frame;
    f.origin.x += (f.width() - b.width()) / 2;
    f.origin.y += (f.height() - b.height()) / 2;
    f.size = b.size;
    setFrame(f);
    m_layer->markDirty();
}

// Keeps the size: centre (50,50) with size 20x10 gives origin (40,45).
void View::setCenter(Point c) {
    KIT_ASSERT_MAIN_THREAD();
    Rect f = m_frame;
    f.origin = {c.x - f.width() / 2, c.y - f.height() / 2};
    setFrame(f);
}

void View::setTransform(const AffineTransform& t) {
    KIT_ASSERT_MAIN_THREAD();
    m_layer->setTransform(t);
}

void View::setHidden(bool hidden) {
    KIT_ASSERT_MAIN_THREAD();
    if (m_layer->isHidden() == hidden) return;
    m_layer->setHidden(hidden);
}

void View::setAlpha(double alpha) {
    KIT_ASSERT_MAIN_THREAD();
    // A non-finite value becomes 1, then the value is clamped: NaN gives 1, 1.5 gives 1, and -0.2
    // gives 0. The animation runs from the layer's current opacity.
    alpha = std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0);
    recordAnimated("opacity", m_layer->opacity(), alpha);
    m_layer->setOpacity(alpha);
}

void View::setBackgroundColor(const Color& c) {
    KIT_ASSERT_MAIN_THREAD();
    m_layer->setBackgroundColor(c);
}

// The first explicit tint on this view or an ancestor wins; with none, the fixed RGB default below
// is used.
Color View::tintColor() const {
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_tintColor) return *v->m_tintColor;
    return Color::rgb(0, 122 / 255.0, 1);
}

// Appends the view, which makes it frontmost: hitTest scans subviews from the back of the array.
void View::addSubview(std::shared_ptr<View> view) {
    if (!view) return;
    insertSubview(std::move(view), m_subviews.size());
}

// Handles both a reorder within this view and a move from elsewhere. oldWindow is taken before
// anything moves, so the window notification is sent only when the window really changes.
void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    KIT_ASSERT_MAIN_THREAD();
    if (!view || view.get() == this) return;
    auto keep = view;
    Window* oldWindow = view->window();
    // Same parent: the view is taken out first, and index then counts positions as they were
    // before removal. For [a,b,c,d], moving b to 3 erases b (at=1), lowers index to 2 and gives
    // [a,c,b,d].
    if (view->m_superview == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        size_t at = static_cast<size_t>(it - m_subviews.begin());
        m_subviews.erase(it);
        view->m_layer->removeFromSuperlayer();
        if (index > at) --index;
    } else {
        view->willMoveToSuperview(this);
        view->removeFromSuperview();
    }
    // An out-of-range index means append.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<long>(index), view);
    view->m_superview = this;
    // Keep the layer order in step: the view's layer goes after the layers of the views below it.
    size_t layerIndex = m_layer->sublayers().size();
    // The layer goes just before the layer of the next subview; for the last subview, or when that
    // layer is not among the sublayers, it is appended.
    if (index + 1 < m_subviews.size()) {
        auto& nextLayer = m_subviews[index + 1]->m_layer;
        auto& subs = m_layer->sublayers();
        auto it = std::find(subs.begin(), subs.end(), nextLayer);
        if (it != subs.end()) layerIndex = static_cast<size_t>(it - subs.begin());
    }
    m_layer->insertSublayer(view->m_layer, layerIndex);
    view->didMoveToSuperview();
    if (view->window() != oldWindow) view->notifyMovedToWindow();
    // What the new view (or a view in it) still has to lay out is reached from here on.
    if (view->m_needsLayout || view->m_descendantNeedsLayout) m_descendantNeedsLayout = true;
    setNeedsLayout();
}

// An unknown sibling sends the view to the back (index 0), whereas insertSubviewAbove sends it to
// the front.
void View::insertSubviewBelow(std::shared_ptr<View> view, View* sibling) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(std::move(view), it == m_subviews.end() ? 0 : static_cast<size_t>(it - m_subviews.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> view, View* sibling) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(std::move(view),
                  it == m_subviews.end() ? m_subviews.size() : static_cast<size_t>(it - m_subviews.begin()) + 1);
}

// Needs the view to be owned by a shared_ptr. keep holds it alive while it is erased from the
// superview's array, which may have been its last owner.
void View::removeFromSuperview() {
    KIT_ASSERT_MAIN_THREAD();
    View* super = m_superview;
    if (!super) return;
    auto keep = shared_from_this();
    // The first responder is cleared when it is this view or any view inside it, before the view
    // leaves the window.
    if (isFirstResponder() ||
        (window() && window()->firstResponder() && window()->firstResponder()->isDescendantOf(this)))
        window()->setFirstResponder(nullptr);
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    auto& subs = super->m_subviews;
    subs.erase(std::remove(subs.begin(), subs.end(), keep), subs.end());
    m_superview = nullptr;
    m_layer->removeFromSuperlayer();
    didMoveToSuperview();
    if (oldWindow) notifyMovedToWindow();
}

// Recurses over a copy, so callbacks that add or remove subviews cannot invalidate the loop.
void View::notifyMovedToWindow() {
    didMoveToWindow();
    for (auto& v : std::vector<std::shared_ptr<View>>(m_subviews)) v->notifyMovedToWindow();
}

// Goes through insertSubview's same-parent branch; an unknown view is a no-op in both this and
// sendSubviewToBack.
void View::bringSubviewToFront(View* view) {
    KIT_ASSERT_MAIN_THREAD();
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    insertSubview(keep, m_subviews.size());
}

void View::sendSubviewToBack(View* view) {
    KIT_ASSERT_MAIN_THREAD();
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    insertSubview(keep, 0);
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->m_superview)
        if (v == view) return true;
    return false;
}

// Returns null unless the top of the superview chain is a Window.
Window* View::window() const {
    const View* v = this;
    while (v->m_superview) v = v->m_superview;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// Depth-first, self before subviews, in array order; an empty accessibilityIdentifier never
// matches.
View* View::viewNamed(const std::string& n) {
    if (name == n || (!accessibilityIdentifier.empty() && accessibilityIdentifier == n)) return this;
    for (auto& v : m_subviews)
        if (auto* found = v->viewNamed(n)) return found;
    return nullptr;
}

View* View::viewWithTag(int t) {
    if (tag == t) return this;
    for (auto& v : m_subviews)
        if (auto* found = v->viewWithTag(t)) return found;
    return nullptr;
}

// The nearest view, starting at this one, that has a controller attached.
ViewController* View::owningViewController() const {
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_viewController) return v->m_viewController;
    return nullptr;
}

// Coordinates: a view's point maps to its superview through frame origin, bounds origin and the
// transform about the centre.
static Point toSuper(const View* v, Point p) {
    // Takes the offset from the bounds centre, transforms it, then adds the centre. With bounds
    // (0,0,100,50), an identity transform and centre (60,40), the point (0,0) becomes (-50,-25)
    // and then (10,15), the frame origin.
    Rect b = v->bounds();
    Point local{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
    Point t = v->transform().apply(local);
    return {t.x + v->center().x, t.y + v->center().y};
}

// Exact inverse of toSuper: subtract the centre, apply the inverted transform, then re-add the
// bounds centre and origin.
static Point fromSuper(const View* v, Point p) {
    Rect b = v->bounds();
    Point local{p.x - v->center().x, p.y - v->center().y};
    Point t = v->transform().inverted().apply(local);
    return {t.x + b.width() / 2 + b.x(), t.y + b.height() / 2 + b.y()};
}

// Stops below the root, so the root's own coordinates serve as window coordinates and its
// transform is never applied.
Point View::convertToWindow(Point p) const {
    const View* v = this;
    while (v && v->m_superview) {
        p = toSuper(v, p);
        v = v->m_superview;
    }
    return p;
}

// Collects the chain bottom-up, then applies fromSuper top-down, the reverse of convertToWindow.
Point View::convertFromWindow(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v && v->m_superview; v = v->m_superview) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(*it, p);
    return p;
}

Point View::convert(Point p, const View* to) const {
    Point w = convertToWindow(p);
    return to ? to->convertFromWindow(w) : w;
}

// Maps only the origin and the far corner, and takes min and abs so a flipped mapping still yields
// a positive size.
Rect View::convertRect(const Rect& r, const View* to) const {
    Point a = convert(r.origin, to);
    Point b = convert({r.maxX(), r.maxY()}, to);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

bool View::pointInside(Point p) const {
    return bounds().contains(p);
}

View* View::hitTest(Point p) {
    // Hidden views, non-interactive views and views with alpha below 0.01 are skipped together
    // with all their subviews.
    if (isHidden() || !userInteractionEnabled || alpha() < 0.01) return nullptr;
    bool inside = pointInside(p);
    if (!inside && clipsToBounds()) return nullptr;
    // Subviews may answer outside our bounds when we do not clip (a subview with a grown touch area).
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto& sv = *it;
        // The point is re-expressed in each subview's coordinates; the frontmost subview, scanned
        // last to first, answers first.
        if (auto* hit = sv->hitTest(fromSuper(sv.get(), p))) return hit;
    }
    return inside ? this : nullptr;
}

// With a null view, the window location is returned unchanged.
Point Touch::locationIn(const View* v) const {
    return v ? v->convertFromWindow(windowLocation) : windowLocation;
}
Point Touch::previousLocationIn(const View* v) const {
    return v ? v->convertFromWindow(previousWindowLocation) : previousWindowLocation;
}

// Default touch handling passes the touches up the responder chain.
void View::touchesBegan(const std::vector<Touch>& t, const Event& e) {
    // Forwarding ends at the root view, which has no superview.
    if (m_superview) m_superview->touchesBegan(t, e);
}
void View::touchesMoved(const std::vector<Touch>& t, const Event& e) {
    if (m_superview) m_superview->touchesMoved(t, e);
}
void View::touchesEnded(const std::vector<Touch>& t, const Event& e) {
    if (m_superview) m_superview->touchesEnded(t, e);
}
void View::touchesCancelled(const std::vector<Touch>& t, const Event& e) {
    if (m_superview) m_superview->touchesCancelled(t, e);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> g) {
    KIT_ASSERT_MAIN_THREAD();
    if (!g) return;
    // The recognizer keeps a raw pointer to this view, cleared again in the destructor.
    g->m_view = this;
    m_gestures.push_back(std::move(g));
}

void View::removeGestureRecognizer(GestureRecognizer* g) {
    KIT_ASSERT_MAIN_THREAD();
    m_gestures.erase(std::remove_if(m_gestures.begin(), m_gestures.end(), [&](auto& x) { return x.get() == g; }),
                     m_gestures.end());
}

bool View::becomeFirstResponder() {
    KIT_ASSERT_MAIN_THREAD();
    auto* w = window();
    // Fails off-window or when the view refuses; otherwise the window takes it as its first
    // responder.
    if (!w || !canBecomeFirstResponder()) return false;
    w->setFirstResponder(this);
    return true;
}

bool View::resignFirstResponder() {
    KIT_ASSERT_MAIN_THREAD();
    auto* w = window();
    // Clears only when this view is the current responder, and reports true either way.
    if (w && w->firstResponder() == this) w->setFirstResponder(nullptr);
    return true;
}

bool View::isFirstResponder() const {
    auto* w = window();
    return w && w->firstResponder() == this;
}

void View::endEditing() {
    auto* w = window();
    // Clears the first responder when it is this view or lies anywhere inside it.
    if (w && w->firstResponder() && w->firstResponder()->isDescendantOf(this)) w->setFirstResponder(nullptr);
}

void View::setNeedsDisplay() {
    KIT_ASSERT_MAIN_THREAD();
    m_layer->setNeedsDisplay();
}

void View::setNeedsLayout() {
    KIT_ASSERT_MAIN_THREAD();
    m_needsLayout = true;  // layout changes no pixels by itself: what it moves marks itself
    // Ancestors are flagged so a pass started from the root finds this branch.
    for (View* v = m_superview; v; v = v->m_superview) v->m_descendantNeedsLayout = true;
}

void View::layoutIfNeeded() {
    KIT_ASSERT_MAIN_THREAD();
    if (m_needsLayout) {
        // The flag is cleared before the work, so a layoutSubviews that asks for layout again
        // stays flagged for the next pass. Constraints run first, so layoutSubviews sees
        // constrained frames.
        m_needsLayout = false;
        applyConstraints();
        layoutSubviews();
    }
    // Only the branches where a view asked for layout are visited (a view asking again while
    // they are marks this one again, for the next pass).
    if (!m_descendantNeedsLayout) return;
    m_descendantNeedsLayout = false;
    // Iterates over a copy, so layout code may add or remove subviews.
    for (auto& v : std::vector<std::shared_ptr<View>>(m_subviews))
        if (v->m_needsLayout || v->m_descendantNeedsLayout) v->layoutIfNeeded();
}

void View::layoutSubviews() {}

void View::sizeToFit() {
    // Keeps the origin and asks for the size that fits a zero size.
    Size s = sizeThatFits({0, 0});
    setFrame({m_frame.origin, s});
}

// Reports how far this view's rect in the window reaches into the window's insets, each at least
// zero. With a top inset of 44, a view at y=20 gets 24 and a view at y=100 gets 0.
EdgeInsets View::safeAreaInsets() const {
    auto* w = window();
    if (!w) return {};
    EdgeInsets screen = w->safeAreaInsets();
    Rect inWindow = convertRect(bounds(), nullptr);
    Rect wb = w->bounds();
    return {std::max(0.0, screen.top - inWindow.y()), std::max(0.0, screen.left - inWindow.x()),
            std::max(0.0, inWindow.maxY() - (wb.height() - screen.bottom)),
            std::max(0.0, inWindow.maxX() - (wb.width() - screen.right))};
}

// Each axis shares the parent's change among its flexible parts in proportion to their lengths, or
// equally when they are all zero. For width 300 to 400 with x=50, w=100 and flexible left and
// width, flex is 150: x becomes 83.3 and w becomes 166.7.
void View::applyAutoresizing(Size oldSize, Size newSize) {
    using namespace Autoresizing;
    unsigned m = autoresizingMask;
    if (m == None) return;
    auto resize = [](double pos, double len, double oldTotal, double newTotal, bool flexA, bool flexLen, bool flexB,
                     double& outPos, double& outLen) {
        double delta = newTotal - oldTotal;
        double a = pos, l = len, b = oldTotal - pos - len;
        // A flexible far margin counts in the proportion, but its share is left over; position and
        // length are all that is output.
        double flex = (flexA ? a : 0) + (flexLen ? l : 0) + (flexB ? b : 0);
        int count = (flexA ? 1 : 0) + (flexLen ? 1 : 0) + (flexB ? 1 : 0);
        if (count == 0) {
            outPos = pos;
            outLen = len;
            return;
        }
        auto share = [&](bool on, double part) {
            if (!on) return 0.0;
            return flex > 0 ? delta * part / flex : delta / count;
        };
        outPos = a + share(flexA, a);
        // A shrinking parent cannot make the length negative.
        outLen = std::max(0.0, l + share(flexLen, l));
    };
    Rect f = m_frame;
    double x, w, y, h;
    resize(f.x(), f.width(), oldSize.width, newSize.width, m & FlexibleLeftMargin, m & FlexibleWidth,
           m & FlexibleRightMargin, x, w);
    resize(f.y(), f.height(), oldSize.height, newSize.height, m & FlexibleTopMargin, m & FlexibleHeight,
           m & FlexibleBottomMargin, y, h);
    setFrame({x, y, w, h});
}

void View::applyConstraints() {
    // Anchor constraints on subviews, in order: each sets one edge, centre or size of its item in
    // this view's coordinates.
    using A = LayoutConstraint::Attribute;
    // Only active constraints whose item still exists and sits directly in this view apply. Each
    // calls setFrame at once, so later constraints see frames set by earlier ones.
    for (auto& sv : m_subviews) {
        for (auto& c : sv->m_constraints) {
            if (!c.active) continue;
            auto item = c.item.lock();
            if (!item || item->m_superview != this) continue;
            double ref = 0;
            if (auto other = c.other.lock()) {
                // The reference rect is this view's bounds, a sibling's frame, or another view's
                // bounds converted into this view. With no other view, ref stays 0 and v is just
                // the constant.
                Rect r = other.get() == this ? bounds() : other->frame();
                if (other.get() != this && other->m_superview != this) r = other->convertRect(other->bounds(), this);
                if (c.toSafeArea) r = r.inset(other->safeAreaInsets());
                switch (c.otherAttribute) {
                    case A::Left:
                        ref = r.minX();
                        break;
                    case A::Right:
                        ref = r.maxX();
                        break;
                    case A::Top:
                        ref = r.minY();
                        break;
                    case A::Bottom:
                        ref = r.maxY();
                        break;
                    case A::Width:
                        ref = r.width();
                        break;
                    case A::Height:
                        ref = r.height();
                        break;
                    case A::CenterX:
                        ref = r.midX();
                        break;
                    case A::CenterY:
                        ref = r.midY();
                        break;
                }
            }
            // For example, width = other.width * 0.5 + 10 with other 200 wide gives 110.
            double v = ref * c.multiplier + c.constant;
            Rect f = item->frame();
            switch (c.attribute) {
                case A::Left:
                    f.origin.x = v;
                    break;
                case A::Top:
                    f.origin.y = v;
                    break;
                case A::Right: {
                    // keep the left edge when a width or left constraint is set, else move
                    bool pinnedLeft = false;
                    // Only another active Left constraint on the same view counts. With left 10,
                    // right 200 gives width 190; with no left, the view moves so its right edge is
                    // at 200.
                    for (auto& o : sv->m_constraints) pinnedLeft |= o.active && (&o != &c) && o.attribute == A::Left;
                    if (pinnedLeft)
                        f.size.width = std::max(0.0, v - f.x());
                    else
                        f.origin.x = v - f.width();
                    break;
                }
                case A::Bottom: {
                    // Same rule vertically: another active Top constraint stretches the height
                    // instead of moving the view.
                    bool pinnedTop = false;
                    for (auto& o : sv->m_constraints) pinnedTop |= o.active && (&o != &c) && o.attribute == A::Top;
                    if (pinnedTop)
                        f.size.height = std::max(0.0, v - f.y());
                    else
                        f.origin.y = v - f.height();
                    break;
                }
                case A::Width:
                    // Negative results clamp to zero width or height.
                    f.size.width = std::max(0.0, v);
                    break;
                case A::Height:
                    f.size.height = std::max(0.0, v);
                    break;
                case A::CenterX:
                    f.origin.x = v - f.width() / 2;
                    break;
                case A::CenterY:
                    f.origin.y = v - f.height() / 2;
                    break;
            }
            item->setFrame(f);
        }
    }
}

namespace {
// The layer's drawing properties, set from interface files through the layer's setters (which
// mark it for drawing).
template <typename Setter>
auto layerField(Setter setter) {
    // Adapts a Layer setter or getter into one that takes the View, so layer attributes share the
    // table with view attributes.
    return [setter](View& v, auto value) { std::invoke(setter, *v.layer(), std::move(value)); };
}
template <typename Getter>
auto layerValue(Getter getter) {
    return [getter](const View& v) { return std::invoke(getter, *v.layer()); };
}
// Only a two-element array of numbers is accepted; anything else yields an error describing the
// value.
Result<Size> decodeSize(const Value& v) {
    if (v.isArray() && v.asArray().size() == 2) {
        auto w = decode::number(v.asArray()[0]), h = decode::number(v.asArray()[1]);
        if (w && h) return Size{*w, *h};
    }
    return Error{"expected [width, height], got " + decode::describe(v)};
}
// Border and shadow colours take null for none.
Result<Color> colorOrNone(const Value& v) {
    // null means clear; other values go through the ordinary colour decoder.
    if (v.isNull()) return Color::clear();
    return decode::color(v);
}
}  // namespace

const PropertyTable& View::propertyTable() {
    using T = PropertyTable;
    // Built once on first call. Each "layer." key and its short form reach the same layer
    // property, and clipsToBounds and masksToBounds both drive masksToBounds.
    static const PropertyTable table =
        T::root<View>()
            .add("cornerRadius", decode::number, layerValue(&Layer::cornerRadius), layerField(&Layer::setCornerRadius),
                 T::NotDumped)
            .add("layer.cornerRadius", decode::number, layerValue(&Layer::cornerRadius),
                 layerField(&Layer::setCornerRadius), T::NotDumped)
            .add("borderWidth", decode::number, layerValue(&Layer::borderWidth), layerField(&Layer::setBorderWidth),
                 T::NotDumped)
            .add("layer.borderWidth", decode::number, layerValue(&Layer::borderWidth),
                 layerField(&Layer::setBorderWidth), T::NotDumped)
            .add("borderColor", colorOrNone, layerValue(&Layer::borderColor), layerField(&Layer::setBorderColor),
                 T::NotDumped)
            .add("layer.borderColor", colorOrNone, layerValue(&Layer::borderColor), layerField(&Layer::setBorderColor),
                 T::NotDumped)
            .add("shadowColor", colorOrNone, layerValue(&Layer::shadowColor), layerField(&Layer::setShadowColor),
                 T::NotDumped)
            .setOnly("shadowOffset", decodeSize, layerField(&Layer::setShadowOffset))
            .add("shadowOpacity", decode::number, layerValue(&Layer::shadowOpacity),
                 layerField(&Layer::setShadowOpacity), T::NotDumped)
            .add("shadowRadius", decode::number, layerValue(&Layer::shadowRadius), layerField(&Layer::setShadowRadius),
                 T::NotDumped)
            .setOnly("shadowOffsetX", decode::number,
                     [](View& v, double x) {
                         // shadowOffsetX and shadowOffsetY each replace one component and keep the
                         // other. shadowOffset is set-only, so describeProperties never emits it.
                         v.layer()->setShadowOffset({x, v.layer()->shadowOffset().height});
                     })
            .setOnly("shadowOffsetY", decode::number,
                     [](View& v, double y) {
                         v.layer()->setShadowOffset({v.layer()->shadowOffset().width, y});
                     })
            .add("masksToBounds", decode::boolean, layerValue(&Layer::masksToBounds),
                 layerField(&Layer::setMasksToBounds), T::NotDumped)
            .add("clipsToBounds", decode::boolean, layerValue(&Layer::masksToBounds),
                 layerField(&Layer::setMasksToBounds), T::NotDumped)
            .add("backgroundColor", decode::color, &View::backgroundColor, &View::setBackgroundColor, T::NotDumped)
            .add("tintColor", decode::color, &View::tintColor, &View::setTintColor, T::NotDumped)
            .add("alpha", decode::number, &View::alpha, &View::setAlpha, T::NotDumped)
            .add("contentMode", decode::contentMode, &View::contentMode, &View::setContentMode, T::NotDumped)
            .add("hidden", decode::boolean, &View::isHidden, &View::setHidden, T::NotDumped)
            .add(
                "tag", decode::integer, &View::tag, [](View& v, int t) { v.tag = t; }, T::NotDumped)
            .add(
                "userInteractionEnabled", decode::boolean, &View::userInteractionEnabled,
                [](View& v, bool on) { v.userInteractionEnabled = on; }, T::NotDumped);
    return table;
}

Status View::setProperty(const std::string& key, const Value& value) {
    // Looks the key up in properties(); an unknown key or one with no setter gives an error,
    // otherwise the setter's own Status is returned.
    if (auto* d = properties().find(key); d && d->set) return d->set(*this, value);
    return Error{"unknown or invalid property \"" + key + "\""};
}

void View::describeProperties(Value::Dictionary& out) const {
    properties().forEach([&](const PropertyDescriptor& d) {
        // Entries without a getter and null values are left out of the dictionary.
        if (!d.get) return;
        if (auto v = d.get(*this); !v.isNull()) out[d.key] = std::move(v);
    });
}

// Colours in interface files: "#RRGGBB", "#RRGGBBAA", "white", "clear", or [r, g, b, a] (0...1).
std::optional<Color> colorFromValue(const Value& v) {
    // Arrays need at least three entries: non-numbers read as 0, a missing alpha is 1, and entries
    // past the fourth are ignored, so [1,0,0] is opaque red.
    if (v.isArray()) {
        const auto& a = v.asArray();
        if (a.size() < 3) return std::nullopt;
        double c[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < a.size() && i < 4; ++i) c[i] = a[i].toDouble().value_or(0);
        return Color{c[0], c[1], c[2], c[3]};
    }
    if (!v.isString()) return std::nullopt;
    std::string s = v.asString();
    static const std::pair<const char*, Color> named[] = {
        {"clear", Color::clear()},   {"black", Color::black()},         {"white", Color::whiteColor()},
        {"red", Color::red()},       {"green", Color::green()},         {"blue", Color::blue()},
        {"yellow", Color::yellow()}, {"orange", Color::orange()},       {"purple", Color::purple()},
        {"gray", Color::gray()},     {"lightGray", Color::lightGray()}, {"darkGray", Color::darkGray()}};
    // Names match exactly and are case-sensitive.
    for (auto& [n, c] : named)
        if (s == n) return c;
    if (s.empty() || s[0] != '#') return std::nullopt;
    s = s.substr(1);
    if (s.size() != 6 && s.size() != 8) return std::nullopt;
    unsigned long v32 = 0;
    try {
        v32 = std::stoul(s, nullptr, 16);
    } catch (...) {
        return std::nullopt;
    }
    // Six digits get an opaque alpha byte appended: "#FF8000" becomes 0xFF8000FF, giving red 255,
    // green 128, blue 0 and alpha 1.0.
    if (s.size() == 6) v32 = (v32 << 8) | 0xff;
    return Color::rgb255(int((v32 >> 24) & 0xff), int((v32 >> 16) & 0xff), int((v32 >> 8) & 0xff),
                         double(v32 & 0xff) / 255.0);
}

void View::animate(double duration, double delay, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    // Uses the ease-in-ease-out curve.
    animate(duration, delay, TimingFunction::EaseInEaseOut, animations, std::move(completion));
}

void View::animate(double duration, double delay, TimingFunction curve, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    // The animations run synchronously between push and pop, so every setter they call records
    // against this block.
    blockStack().push_back({duration, delay, curve});
    if (animations) animations();
    blockStack().pop_back();
    if (completion) {
        // Completion is a timer on the main queue for delay plus duration, with negatives treated
        // as 0; it always reports true.
        double total = std::max(0.0, duration) + std::max(0.0, delay);
        DispatchQueue::main().asyncAfter(total, [completion] { completion(true); });
    }
}

void View::transition(View* view, double duration, const std::function<void()>& animations,
                      std::function<void(bool)> completion) {
    transition(view, duration, ViewTransition::None, animations, std::move(completion));
}

void View::transition(View* view, double duration, ViewTransition kind, const std::function<void()>& animations,
                      std::function<void(bool)> completion) {
    // The flip is added only with a view, a kind other than None and a positive duration; the
    // changes in animations are applied at once either way.
    if (view && kind != ViewTransition::None && duration > 0) {
        // Edge-on at half time; the far edge leads the turn.
        auto flip = Animation::keyFrame("transform.scale.x");
        flip->values = {1.0, 0.0, 1.0};
        flip->keyTimes = {0.0, 0.5, 1.0};
        flip->duration = duration;
        flip->timing = TimingFunction::EaseInEaseOut;
        view->layer()->addAnimation(flip, "transition.flip");
    }
    if (animations) animations();
    if (view) view->setNeedsDisplay();
    // As in animate, completion is timed on the main queue, not tied to the layer animation, and
    // always reports true.
    if (completion) DispatchQueue::main().asyncAfter(std::max(0.0, duration), [completion] { completion(true); });
}

}  // namespace kit
