#pragma once
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class Carousel;
class DisplayLink;

enum class CarouselType { Linear, Rotary, InvertedRotary };
enum class CarouselOption { Wrap, Spacing, VisibleItems };

class CarouselDataSource {
public:
    virtual ~CarouselDataSource() = default;
    virtual int numberOfItems(Carousel& carousel) = 0;
    // The view for an item; `reusing` is a view that left the screen, offered for reuse (may be null).
    virtual std::shared_ptr<View> viewForItem(Carousel& carousel, int index, std::shared_ptr<View> reusing) = 0;
};

class CarouselDelegate {
public:
    virtual ~CarouselDelegate() = default;
    virtual double valueForOption(Carousel&, CarouselOption, double defaultValue) { return defaultValue; }
    virtual void didSelectItem(Carousel&, int index) {}
};

// Items laid out side by side or on a turning wheel. A horizontal drag turns it; letting go
// settles on the nearest item; a tap on an item selects it. Items that leave the screen go to a
// pool and are offered back to the data source; reloadData starts afresh with new views.
// The mouse wheel turns it too, gliding from item to item as a drag would move it.
// In the inverted rotary arrangement the wheel is seen from inside: the centre item is furthest
// away (smallest, drawn behind) and the items on either side come towards the viewer.
// Interface-file property: "type" ("linear", "rotary", "invertedRotary").
class Carousel : public View {
public:
    explicit Carousel(const Rect& frame = {});
    ~Carousel() override;
    std::string className() const override { return "Carousel"; }

    CarouselType type() const { return m_type; }
    void setType(CarouselType type);
    CarouselDataSource* dataSource = nullptr;  // not owned
    CarouselDelegate* delegate = nullptr;      // not owned

    void reloadData();
    int numberOfItems() const { return m_count; }
    // The view showing item `index`, when it is on screen.
    View* itemView(int index) const;
    int currentItemIndex() const;
    // The wheel's position in items (0 shows item 0 in the centre).
    double scrollOffset() const { return m_offset; }
    void setScrollOffset(double offset);
    // The spacing between items, as a fraction of the item width (after the delegate's say).
    double spacing() const;
    // The item drawn nearest the viewer under point `p` (in the carousel's coordinates), or -1.
    int itemAt(Point p) const;

    void layoutSubviews() override;
    void touchesBegan(const std::vector<Touch>& touches, const Event& e) override;
    void touchesMoved(const std::vector<Touch>& touches, const Event& e) override;
    void touchesEnded(const std::vector<Touch>& touches, const Event& e) override;
    void touchesCancelled(const std::vector<Touch>& touches, const Event& e) override;
    // The mouse wheel turns it an item a click (away from the user: back towards item 0); parts of a
    // click (a touchpad's) add up until they make a whole item. The turn glides there over
    // kWheelTurnDuration; clicks during the glide add to where it is going, and a touch stops it
    // where it is.
    bool scrollWheel(Point windowPoint, double clicks) override;
    static constexpr double kWheelTurnDuration = 0.25;
    // Where the wheel's glide is going, while one runs.
    std::optional<double> glideTarget() const;
    KIT_DECLARE_PROPERTIES()

private:
    struct Placement {
        Rect frame;
        double depth;  // larger is nearer the viewer
    };
    double option(CarouselOption o, double fallback) const;
    bool wraps() const;
    int wrapped(int index) const;
    int visibleCount() const;
    Placement placementFor(double relative) const;
    void loadVisibleViews();
    void glideTo(double offset);
    void glideStep();
    void stopGlide();

    CarouselType m_type = CarouselType::Linear;
    int m_count = 0;
    double m_offset = 0;
    Size m_itemSize;
    std::map<int, std::shared_ptr<View>> m_views;  // item index -> view on screen
    std::vector<std::shared_ptr<View>> m_pool;
    Point m_touchStart;
    double m_offsetAtTouch = 0;
    bool m_dragging = false;
    bool m_moved = false;
    double m_wheelRest = 0;                // parts of a wheel click not yet turned
    std::shared_ptr<DisplayLink> m_glide;  // set while the wheel's turn glides
    double m_glideFrom = 0, m_glideTo = 0;
    double m_glideStart = 0;
};

}  // namespace kit
