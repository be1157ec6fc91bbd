#pragma once
#include <vector>

#include "camera/Pose.h"
#include "kit/gfx/Color.h"
#include "kit/gfx/Image.h"
#include "kit/ui/widgets/ImageView.h"

// The ghost camera's picture: each processed frame with the poses found in it drawn on top,
// limbs as white lines and joints as green dots.
class PoseImageView : public kit::ImageView {
public:
    struct JointSegment {
        Joint::Name jointA;
        Joint::Name jointB;
    };
    // The drawn segments: no head segments; the shoulders and the hips are joined.
    static const std::vector<JointSegment>& jointSegments();

    explicit PoseImageView(const kit::Rect& frame = {});
    explicit PoseImageView(kit::Image::Ptr image);
    std::string className() const override { return "PoseImageView"; }

    // Renders the frame at its own pixel size with the poses (positions in frame pixels) over it
    // and shows the result.
    void showPoses(const std::vector<Pose>& poses, const kit::Image& frame);
    // The picture showPoses makes, without showing it.
    static kit::Image::Ptr render(const std::vector<Pose>& poses, const kit::Image& frame, double lineWidth,
                                  double radius);

    // The look of the next picture shown (the one on screen was rendered with the earlier values).
    double segmentLineWidth() const { return m_segmentLineWidth; }
    void setSegmentLineWidth(double width) { m_segmentLineWidth = width; }
    // Stored; the drawing uses white.
    const kit::Color& segmentColor() const { return m_segmentColor; }
    void setSegmentColor(const kit::Color& c) { m_segmentColor = c; }
    double jointRadius() const { return m_jointRadius; }
    void setJointRadius(double radius) { m_jointRadius = radius; }
    // Stored; the drawing uses green.
    const kit::Color& jointColor() const { return m_jointColor; }
    void setJointColor(const kit::Color& c) { m_jointColor = c; }

    long imagesShown() const { return m_imagesShown; }
    const std::vector<Pose>& posesShown() const { return m_poses; }

    KIT_DECLARE_PROPERTIES()

private:
    double m_segmentLineWidth = 2.0;
    kit::Color m_segmentColor = kit::Color::rgb(1, 0, 1);
    double m_jointRadius = 4.0;
    kit::Color m_jointColor = kit::Color::rgb(0, 0, 1);
    long m_imagesShown = 0;
    std::vector<Pose> m_poses;
};
