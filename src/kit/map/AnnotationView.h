#pragma once
#include <memory>
#include <string>

#include "kit/map/Annotation.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

class MapView;
class CalloutView;

// The view that marks one annotation (a single one or a cluster). The map positions it so that
// its centre, moved by `centerOffset`, stands on the annotation's coordinate. Views are reused
// by reuse identifier. While selected with `canShowCallout`, a callout bubble with the title,
// the subtitle and the right accessory view stands above it, outside its bounds; touches on
// the bubble reach this view and its gesture recognisers.
class AnnotationView : public View {
public:
    AnnotationView(AnnotationPtr annotation, std::string reuseIdentifier);
    std::string className() const override { return "AnnotationView"; }

    const AnnotationPtr& annotation() const { return m_annotation; }
    virtual void setAnnotation(AnnotationPtr a) { m_annotation = std::move(a); }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    virtual void prepareForReuse() {}

    Point centerOffset;
    bool canShowCallout = false;
    bool enabled = true;
    std::string clusteringIdentifier;
    double displayPriority = 1000;  // required
    std::shared_ptr<View> rightCalloutAccessoryView;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    CalloutView* callout() const { return m_callout.get(); }
    MapView* mapView() const;

    // What the map's dump says of this marker beyond its place: technology, colour, image...
    virtual void describeMarker(Value::Dictionary& out) const {}

    bool pointInside(Point p) const override;

private:
    AnnotationPtr m_annotation;
    std::string m_reuseIdentifier;
    bool m_selected = false;
    std::shared_ptr<CalloutView> m_callout;
    View* m_hookedAccessory = nullptr;
};

// The bubble: title, subtitle and the right accessory, on a rounded dark background.
class CalloutView : public View {
public:
    explicit CalloutView(AnnotationView& owner);
    std::string className() const override { return "CalloutView"; }
    void layoutFor(AnnotationView& owner);
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    std::shared_ptr<Label> m_title;
    std::shared_ptr<Label> m_subtitle;
};

}  // namespace kit
