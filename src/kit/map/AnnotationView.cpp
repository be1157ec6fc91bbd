/*
 * Handles selection and the callout bubble of annotation views. setSelected makes a CalloutView
 * child when the view is selected and allows callouts, lays it out above the view, and removes it
 * on deselection. When the right accessory is a Control, it is hooked so that its TouchUpInside
 * taps go to the delegate of the enclosing MapView. pointInside widens hit testing to the
 * callout's frame, which lies outside the view's bounds.
 */
#include "kit/map/AnnotationView.h"

#include <algorithm>

#include "kit/core/WeakSelf.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/map/MapView.h"
#include "kit/ui/widgets/Control.h"

namespace kit {

namespace {
constexpr double kCalloutGap = 6;
constexpr double kCalloutPadding = 10;
constexpr double kCalloutHeight = 64;
}  // namespace

AnnotationView::AnnotationView(AnnotationPtr annotation, std::string reuseIdentifier)
    : m_annotation(std::move(annotation)), m_reuseIdentifier(std::move(reuseIdentifier)) {}

// Walks up the whole superview chain, so the map is found even through intermediate views; null
// while the view is not inside a MapView.
MapView* AnnotationView::mapView() const {
    for (View* v = superview(); v; v = v->superview())
        if (auto* m = dynamic_cast<MapView*>(v)) return m;
    return nullptr;
}

void AnnotationView::setSelected(bool selected) {
    // Returning early keeps repeated calls from building a second callout or tearing down the
    // current one.
    if (m_selected == selected) return;
    m_selected = selected;
    if (selected && canShowCallout) {
        // The accessory's taps reach the map's delegate too.
        auto* control = dynamic_cast<Control*>(rightCalloutAccessoryView.get());
        // Remembering the hooked control stops the same action from being added again on each
        // selection; a different accessory control gets its own hook.
        if (control && m_hookedAccessory != control) {
            m_hookedAccessory = control;
            // The closure holds only a weak reference, so the control does not keep this view
            // alive; once the view is gone, taps do nothing.
            auto weak = weakSelf(this);
            control->addAction(ControlEvent::TouchUpInside, [weak](View* sender) {
                auto self = weak.lock();
                MapView* map = self ? self->mapView() : nullptr;
                if (!map || !sender) return;
                if (auto d = map->delegate()) d->calloutAccessoryControlTapped(*map, *self, *sender);
            });
        }
        // A new callout is built on each selection and laid out at once, so it shows the title,
        // subtitle and accessory as they are at that moment.
        m_callout = View::create<CalloutView>(*this);
        addSubview(m_callout);
        m_callout->layoutFor(*this);
    } else if (m_callout) {
        m_callout->removeFromSuperview();
        m_callout.reset();
    }
    setNeedsDisplay();
}

bool AnnotationView::pointInside(Point p) const {
    if (View::pointInside(p)) return true;
    // The callout sits at negative y above the view, so without this check touches on the bubble
    // would miss the view.
    return m_callout && m_callout->frame().contains(p);
}

CalloutView::CalloutView(AnnotationView& owner) {
    name = "callout";
    setBackgroundColor(Color::clear());
    m_title = View::create<Label>();
    m_title->setFont(Font::system(15, FontWeight::Semibold));
    m_title->setTextColor(Color::whiteColor());
    m_subtitle = View::create<Label>();
    m_subtitle->setFont(Font::system(12));
    m_subtitle->setTextColor(Color::white(0.75));
    addSubview(m_title);
    addSubview(m_subtitle);
}

// Worked sizes: title 100 and subtitle 80 points wide with a 44×44 accessory give a width of 20 +
// 100 + 54 = 174 and a height of max(64, 60) = 64, so the frame is at x = midX − 87, y = −70.
void CalloutView::layoutFor(AnnotationView& owner) {
    const auto& a = owner.annotation();
    m_title->setText(a ? a->title() : "");
    m_subtitle->setText(a ? a->subtitle() : "");
    auto accessory = owner.rightCalloutAccessoryView;
    double textWidth = std::max(m_title->intrinsicContentSize().width, m_subtitle->intrinsicContentSize().width);
    // The text column is held between 60 and 220 points, so the bubble's width stays within a
    // fixed range whatever the title's length.
    textWidth = std::clamp(textWidth, 60.0, 220.0);
    double accessoryWidth = accessory ? accessory->frame().width() + kCalloutPadding : 0;
    double width = kCalloutPadding * 2 + textWidth + accessoryWidth;
    double height = std::max(kCalloutHeight, accessory ? accessory->frame().height() + 2 * 8 : 0.0);
    Rect b = owner.bounds();
    setFrame({b.midX() - width / 2, -height - kCalloutGap, width, height});
    m_title->setFrame({kCalloutPadding, 10, textWidth, 22});
    m_subtitle->setFrame({kCalloutPadding, 34, textWidth, 18});
    if (accessory) {
        // Taking the accessory out of its current parent first reparents it into this callout.
        accessory->removeFromSuperview();
        Rect f = accessory->frame();
        accessory->setFrame({width - kCalloutPadding - f.width(), (height - f.height()) / 2, f.width(), f.height()});
        // A default name is set only when the accessory has none, so a name given by the caller is
        // kept.
        if (accessory->name.empty()) accessory->name = "calloutButton";
        addSubview(accessory);
    }
}

void CalloutView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    ctx.beginPath();
    ctx.addRoundedRect(b, 10);
    ctx.setFillColor(Color::rgb255(38, 40, 48, 0.96));
    ctx.fill();
}

}  // namespace kit
