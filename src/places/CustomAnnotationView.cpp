/*
 * Map marker view for places and clusters. configure replaces the content with a
 * MapAnnotationView, while the callout carries a button and a tap recogniser that report callout
 * taps to the delegate. It also derives dump names and marker descriptions from the annotation and
 * the content.
 */
#include "places/CustomAnnotationView.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kit/core/Console.h"
#include "kit/core/Fatal.h"
#include "kit/gfx/Image.h"
#include "kit/ui/Gesture.h"
#include "places/MapAnnotationView.h"
#include "places/Place.h"

CustomAnnotationView::CustomAnnotationView(kit::AnnotationPtr annotation, std::string reuseIdentifier)
    : kit::AnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
    setFrame({0, 0, 50, 50});
    // Raising the centre by half the 50-point height puts the marker's bottom edge on the map
    // coordinate.
    centerOffset = {0, -25};
    canShowCallout = true;
    enabled = true;
    displayPriority = 1000;
    auto image = kit::Image::named("iconCallout");
    // The callout button cannot be built without this image, so a missing asset stops the program
    // here.
    if (!image) kit::fatal("The image iconCallout is missing");
    m_calloutButton = kit::View::create<kit::Button>(kit::Rect{0, 0, 48, 48});
    m_calloutButton->name = "calloutButton";
    m_calloutButton->setBackgroundImage(image);
    m_calloutButton->addAction(kit::ControlEvent::TouchUpInside, [this](kit::View* sender) { buttonTapped(sender); });
    rightCalloutAccessoryView = m_calloutButton;
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    // The tap does not cancel touches, so the map's own selection handling still sees them.
    tap->cancelsTouchesInView = false;
    // The accessory button keeps its own taps.
    tap->shouldReceiveTouch = [](kit::View* v) { return !dynamic_cast<kit::Control*>(v); };
    tap->addTarget([this](kit::GestureRecognizer& g) { didTapAnnotationView(g); });
    addGestureRecognizer(tap);
}

// The dump name shows the member count for clusters (for example "cluster:3") and the title for
// single markers.
void CustomAnnotationView::setAnnotation(kit::AnnotationPtr a) {
    kit::AnnotationView::setAnnotation(std::move(a));
    displayPriority = 1000;
    if (dynamic_cast<kit::ClusterAnnotation*>(annotation().get()))
        name = "cluster:" +
               std::to_string(static_cast<kit::ClusterAnnotation*>(annotation().get())->memberAnnotations().size());
    else
        name = "marker:" + (annotation() ? annotation()->title() : std::string());
}

void CustomAnnotationView::configure(const std::string& technology, kit::Color color, int64_t count) {
    auto content = kit::View::create<MapAnnotationView>(technology, color, count);
    // The list is iterated as a copy because removeFromSuperview changes subviews. Everything
    // except the callout is removed, so calling configure again leaves one content view.
    for (auto sv : std::vector<std::shared_ptr<kit::View>>(subviews()))
        if (sv.get() != callout()) sv->removeFromSuperview();
    m_content = content;
    // Index 0 places the content below the other subviews.
    insertSubview(content, 0);
}

void CustomAnnotationView::buttonTapped(kit::View*) {
    kit::log("Button tapped!");
}

// Only taps outside the marker's bounds, that is on the callout, are reported to the delegate.
void CustomAnnotationView::didTapAnnotationView(kit::GestureRecognizer& gesture) {
    kit::Point p = gesture.locationIn(this);
    if (bounds().contains(p)) return;  // the marker itself: the map selects it
    auto d = delegate.lock();
    if (d && annotation()) d->didTapCallout(annotation());
}

void CustomAnnotationView::describeMarker(kit::Value::Dictionary& out) const {
    if (!m_content) return;
    out["technology"] = m_content->technology();
    const auto& c = m_content->color();
    // Each channel is scaled to 0–255, rounded and clamped. For example, 0.5 × 255 = 127.5 rounds
    // to 128, so (1, 0.5, 0) gives "#FF8000".
    auto b = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255); };
    out["color"] = fmt::format("#{:02X}{:02X}{:02X}", b(c.r), b(c.g), b(c.b));
    out["image"] = m_content->imageName();
}

std::optional<size_t> CustomAnnotationView::memberCount(const kit::Annotation* a) {
    if (auto* c = dynamic_cast<const kit::ClusterAnnotation*>(a)) return c->memberAnnotations().size();
    return std::nullopt;
}

// Anything that is not a Place, clusters included, reports "UMTS".
std::string CustomAnnotationView::technology(const kit::Annotation* a) {
    if (auto* p = dynamic_cast<const Place*>(a)) return p->technology;
    return "UMTS";
}
