#pragma once
#include <memory>
#include <string>

#include "kit/gfx/Image.h"
#include "kit/ui/View.h"

class CountView;

// A marker's look: a circular thumbnail in a ring of the marker colour that pulses (grows to twice
// its size while fading, every 2 seconds, easing out), and a count badge on clusters. The pulse
// runs while the view is on screen, at most 30 frames a second.
class MapAnnotationView : public kit::View {
public:
    MapAnnotationView(std::string technology, kit::Color color, int64_t count);
    ~MapAnnotationView() override;
    std::string className() const override { return "MapAnnotationView"; }

    const std::string& technology() const { return m_technology; }
    const kit::Color& color() const { return m_color; }
    int64_t count() const { return m_count; }
    // The thumbnail's image name.
    const std::string& imageName() const { return m_imageName; }
    // The pulse's phase, 0 to 1.
    double animation() const;
    static constexpr double kPulseSeconds = 2.0;
    static constexpr int kPulseFramesPerSecond = 30;

    void drawRing(kit::GraphicsContext& ctx);
    void drawThumb(kit::GraphicsContext& ctx);
    void didMoveToWindow() override;
    KIT_DECLARE_PROPERTIES()

    // The ring alone is drawn again at each pulse frame; the thumbnail and the badge stay cached.
    kit::View& ring() const { return *m_ring; }

private:
    std::string m_technology;
    kit::Color m_color;
    int64_t m_count;
    std::string m_imageName;
    kit::Image::Ptr m_image;
    std::shared_ptr<CountView> m_badge;
    std::shared_ptr<kit::View> m_ring;
    std::shared_ptr<kit::View> m_thumb;
    double m_start = 0;
};
