/*
 * Draws a spinner of twelve spokes and animates it. startAnimating schedules a repeating run-loop
 * timer that fires 12 times a second; each tick advances m_step and asks for a redraw. drawRect
 * fades each spoke by how many ticks it lags behind m_step. stopAnimating invalidates and drops
 * the timer, so isAnimating simply reports whether a timer is held. While the spinner is stopped,
 * hidesWhenStopped decides whether it is visible. The property table exposes these controls to
 * interface files.
 */
#include "kit/ui/widgets/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "kit/core/RunLoop.h"
#include "kit/core/WeakSelf.h"
#include "kit/gfx/GraphicsContext.h"

namespace kit {

ActivityIndicatorView::ActivityIndicatorView(const Rect& frame) : View(frame) {
    // A new indicator is not animating, so it starts hidden whenever hidesWhenStopped is true.
    setHidden(hidesWhenStopped);
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle s) : ActivityIndicatorView(Rect{}) {
    m_style = s;
    // The frame takes the style's intrinsic size: 20 by 20 for medium, 37 by 37 for large.
    Size size = intrinsicContentSize();
    setFrame({0, 0, size.width, size.height});
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (m_timer) m_timer->invalidate();
}

void ActivityIndicatorView::startAnimating() {
    setHidden(false);
    // Starting again while running only unhides the view, so there is never more than one timer.
    if (m_timer) return;
    // The timer captures only a weak reference. If the view is gone, the next tick invalidates the
    // timer itself instead of keeping the view alive.
    auto weak = weakSelf(this);
    m_timer = Timer::scheduled(1.0 / 12, true, [weak](Timer& t) {
        auto self = weak.lock();
        if (!self) {
            t.invalidate();
            return;
        }
        self->m_step = (self->m_step + 1) % 12;
        self->setNeedsDisplay();
    });
}

void ActivityIndicatorView::stopAnimating() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    if (hidesWhenStopped) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    return m_style == ActivityIndicatorStyle::Large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    // Spokes run from half of the radius to 0.92 of it. A 20 by 20 view has r = 10, so spokes run
    // from 5 to 9.2 points, drawn with a line width of max(1.5, 2) = 2.
    double r = std::min(b.width(), b.height()) / 2;
    // A zero-sized view draws nothing.
    if (r <= 0) return;
    Point c = b.center();
    ctx.save();
    ctx.setLineCap(LineCap::Round);
    ctx.setLineWidth(std::max(1.5, r * 0.2));
    for (int i = 0; i < 12; ++i) {
        // Spoke 0 sits at minus a quarter turn, and each later spoke is 30 degrees further around.
        double angle = (i / 12.0) * 2 * std::numbers::pi - std::numbers::pi / 2;
        // Age counts how many ticks ago the spoke was brightest; adding 12 keeps the modulo
        // non-negative.
        int age = (m_step - i + 12) % 12;  // 0: the brightest spoke
        // Alpha drops by 1/14 per tick of age, so the oldest spoke (age 11) keeps 3/14 of the
        // color's alpha instead of vanishing.
        ctx.setStrokeColor(m_color.withAlpha(m_color.a * (1.0 - age / 14.0)));
        ctx.beginPath();
        ctx.moveTo({c.x + std::cos(angle) * r * 0.5, c.y + std::sin(angle) * r * 0.5});
        ctx.lineTo({c.x + std::cos(angle) * r * 0.92, c.y + std::sin(angle) * r * 0.92});
        ctx.stroke();
    }
    ctx.restore();
}

const PropertyTable& ActivityIndicatorView::propertyTable() {
    using T = PropertyTable;
    static const decode::EnumTable<ActivityIndicatorStyle> styles{{"medium", ActivityIndicatorStyle::Medium},
                                                                  {"large", ActivityIndicatorStyle::Large}};
    static const PropertyTable table =
        T::extending<ActivityIndicatorView>(View::propertyTable())
            .add("style", styles, &ActivityIndicatorView::style, &ActivityIndicatorView::setStyle, T::NotDumped)
            .add("color", decode::color, &ActivityIndicatorView::color, &ActivityIndicatorView::setColor, T::NotDumped)
            .add(
                "hidesWhenStopped", decode::boolean, &ActivityIndicatorView::hidesWhenStopped,
                [](ActivityIndicatorView& v, bool hides) {
                    v.hidesWhenStopped = hides;
                    // While animating the view stays visible; a new hiding setting only shows at
                    // the next stop.
                    if (!v.isAnimating()) v.setHidden(hides);
                },
                T::NotDumped)
            .add("animating", decode::boolean, &ActivityIndicatorView::isAnimating,
                 [](ActivityIndicatorView& v, bool on) { on ? v.startAnimating() : v.stopAnimating(); });
    return table;
}

}  // namespace kit
