#include "camera/PoseImageView.h"

#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(PoseImageView);

using N = Joint::Name;

const std::vector<PoseImageView::JointSegment>& PoseImageView::jointSegments() {
    static const std::vector<JointSegment> table = {
        {N::leftHip, N::leftShoulder},     {N::leftShoulder, N::leftElbow},     {N::leftElbow, N::leftWrist},
        {N::leftHip, N::leftKnee},         {N::leftKnee, N::leftAnkle},         {N::rightHip, N::rightShoulder},
        {N::rightShoulder, N::rightElbow}, {N::rightElbow, N::rightWrist},      {N::rightHip, N::rightKnee},
        {N::rightKnee, N::rightAnkle},     {N::leftShoulder, N::rightShoulder}, {N::leftHip, N::rightHip},
    };
    return table;
}

PoseImageView::PoseImageView(const kit::Rect& frame) : kit::ImageView(frame) {}
PoseImageView::PoseImageView(kit::Image::Ptr image) : kit::ImageView(std::move(image)) {}

kit::Image::Ptr PoseImageView::render(const std::vector<Pose>& poses, const kit::Image& frame, double lineWidth,
                                      double radius) {
    auto canvas = kit::Canvas::create(frame.pixelWidth(), frame.pixelHeight(), 1);
    if (!canvas) return nullptr;
    {
        kit::GraphicsContext ctx(*canvas);
        const double w = frame.pixelWidth(), h = frame.pixelHeight();
        // The frame upright over the whole canvas.
        ctx.drawImage(frame, {0, 0, w, h});
        for (const auto& pose : poses) {
            ctx.setLineWidth(lineWidth);
            for (const auto& seg : jointSegments()) {
                const auto& a = pose[seg.jointA];
                const auto& b = pose[seg.jointB];
                if (!a->isValid || !b->isValid) continue;
                ctx.beginPath();
                ctx.moveTo(a->position);
                ctx.lineTo(b->position);
                ctx.setStrokeColor(kit::Color::whiteColor());
                ctx.stroke();
            }
            for (const auto& j : pose.joints) {
                if (!j->isValid) continue;
                ctx.beginPath();
                ctx.addEllipse({j->position.x - radius, j->position.y - radius, 2 * radius, 2 * radius});
                ctx.setFillColor(kit::Color::rgb(0, 1, 0));
                ctx.fill();
            }
        }
    }
    return kit::Image::fromCanvas(*canvas);
}

void PoseImageView::showPoses(const std::vector<Pose>& poses, const kit::Image& frame) {
    auto image = render(poses, frame, segmentLineWidth, jointRadius);
    if (!image) return;
    m_poses = poses;
    ++m_imagesShown;
    setImage(std::move(image));
}

bool PoseImageView::setValueForKey(const std::string& key, const kit::Value& value) {
    if (key == "segmentLineWidth" || key == "jointRadius") {
        if (!value.isInteger() && !value.isDouble()) return false;
        (key == "segmentLineWidth" ? segmentLineWidth : jointRadius) = *value.toDouble();
        return true;
    }
    if (key == "segmentColor" || key == "jointColor") {
        auto c = kit::colorFromValue(value);
        if (!c) return false;
        (key == "segmentColor" ? segmentColor : jointColor) = *c;
        return true;
    }
    return kit::ImageView::setValueForKey(key, value);
}

void PoseImageView::describe(kit::Value::Dictionary& out) const {
    kit::ImageView::describe(out);
    if (const auto& img = image()) {
        kit::Value::Array size;
        size.emplace_back(img->pixelWidth());
        size.emplace_back(img->pixelHeight());
        out["imageSize"] = std::move(size);
    }
    out["imagesShown"] = m_imagesShown;
    kit::Value::Array poses;
    for (const auto& p : m_poses) {
        kit::Value::Array joints;
        for (const auto& j : p.joints) {
            kit::Value::Dictionary d;
            d["name"] = Joint::text(j->name);
            d["x"] = j->position.x;
            d["y"] = j->position.y;
            d["confidence"] = j->confidence;
            d["valid"] = j->isValid;
            joints.emplace_back(std::move(d));
        }
        kit::Value::Dictionary pose;
        pose["confidence"] = p.confidence;
        pose["joints"] = std::move(joints);
        poses.emplace_back(std::move(pose));
    }
    out["poses"] = std::move(poses);
}
