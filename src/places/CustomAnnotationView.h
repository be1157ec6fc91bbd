#pragma once
#include <memory>
#include <string>

#include "kit/map/AnnotationView.h"
#include "kit/ui/widgets/Button.h"

class MapAnnotationView;

// Told when the user taps a marker's callout bubble.
class CustomAnnotationViewDelegate {
public:
    virtual ~CustomAnnotationViewDelegate() = default;
    virtual void didTapCallout(const kit::AnnotationPtr& annotation) = 0;
};

// The one marker view of the map, for places and clusters alike: 50 x 50, standing above its
// coordinate, with a callout whose right accessory is the "iconCallout" button.
class CustomAnnotationView : public kit::AnnotationView {
public:
    CustomAnnotationView(kit::AnnotationPtr annotation, std::string reuseIdentifier);
    std::string className() const override { return "CustomAnnotationView"; }

    std::weak_ptr<CustomAnnotationViewDelegate> delegate;

    void setAnnotation(kit::AnnotationPtr a) override;
    void configure(const std::string& technology, kit::Color color, int64_t count);
    void buttonTapped(kit::View* sender);
    void didTapAnnotationView(kit::GestureRecognizer& gesture);
    MapAnnotationView* content() const { return m_content.get(); }

    void describeMarker(kit::Value::Dictionary& out) const override;

    // Two helpers nothing calls: a cluster's member count (none for anything else) and an
    // annotation's technology ("UMTS" for anything but a place).
    static std::optional<size_t> memberCount(const kit::Annotation* a);
    static std::string technology(const kit::Annotation* a);

private:
    std::shared_ptr<MapAnnotationView> m_content;
    std::shared_ptr<kit::Button> m_calloutButton;
};
