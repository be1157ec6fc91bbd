/*
 * Draws poses over a camera frame and shows the picture, keeping the shown poses and a count of
 * pictures for the view's property dumps. render paints the frame, then, for each pose, the limb
 * segments whose two joints are both valid and a dot on each valid joint. showPoses renders with
 * the view's current line width and radius, and swaps the image only when rendering succeeds. The
 * property table exposes the look settings as settable properties that are not dumped, and adds
 * dump-only values for the image size, the shown count and the poses.
 */
#include "camera/PoseImageView.h"

#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(PoseImageView);

using N = Joint::Name;

// Twelve segments, none touching the nose, eyes or ears, unlike the edge table in Pose, which
// joins the nose to the shoulders.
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
    // One canvas pixel per frame pixel, so positions in frame pixels land directly; if the canvas
    // cannot be made, the result is null.
    auto canvas = kit::Canvas::create(frame.pixelWidth(), frame.pixelHeight(), 1);
    if (!canvas) return nullptr;
    {
        // The inner block ends the drawing context before the canvas is turned into an image.
        kit::GraphicsContext ctx(*canvas);
        const double w = frame.pixelWidth(), h = frame.pixelHeight();
        // The frame upright over the whole canvas.
        ctx.drawImage(frame, {0, 0, w, h});
        for (const auto& pose : poses) {
            // Segments are drawn first so that the same pose's joint dots are painted over them;
            // each later pose is painted over the earlier ones.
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
                // A circle of the given radius centred on the joint: radius 4 at (50, 20) gives
                // the box (46, 16, 8, 8).
                ctx.addEllipse({j->position.x - radius, j->position.y - radius, 2 * radius, 2 * radius});
                ctx.setFillColor(kit::Color::rgb(0, 1, 0));
                ctx.fill();
            }
        }
    }
    return kit::Image::fromCanvas(*canvas);
}

void PoseImageView::showPoses(const std::vector<Pose>& poses, const kit::Image& frame) {
    auto image = render(poses, frame, m_segmentLineWidth, m_jointRadius);
    // When rendering fails, the previous image, poses and count stay as they were.
    if (!image) return;
    // The pose table is copied, but its joint objects stay shared with the caller's poses.
    m_poses = poses;
    ++m_imagesShown;
    setImage(std::move(image));
}

namespace {
// Each pose as dumps show it: its confidence and its joints.
kit::Value posesValue(const std::vector<Pose>& poses) {
    // Every joint is listed, invalid ones included, with its name text, position, confidence and
    // validity.
    kit::Value::Array out;
    for (const auto& p : poses) {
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
        out.emplace_back(std::move(pose));
    }
    return kit::Value(std::move(out));
}
}  // namespace

const kit::PropertyTable& PoseImageView::propertyTable() {
    using T = kit::PropertyTable;
    using P = PoseImageView;
    static const T table =
        T::extending<P>(kit::ImageView::propertyTable())
            .add("segmentLineWidth", kit::decode::number, &P::segmentLineWidth, &P::setSegmentLineWidth, T::NotDumped)
            .add("segmentColor", kit::decode::color, &P::segmentColor, &P::setSegmentColor, T::NotDumped)
            .add("jointRadius", kit::decode::number, &P::jointRadius, &P::setJointRadius, T::NotDumped)
            .add("jointColor", kit::decode::color, &P::jointColor, &P::setJointColor, T::NotDumped)
            .dumpOnly(
                "imageSize",
                [](const P& v) {
                    const auto& img = v.image();
                    // A view with no image yet dumps an empty value.
                    if (!img) return kit::Value();
                    return kit::Value(kit::Value::Array{kit::Value(img->pixelWidth()), kit::Value(img->pixelHeight())});
                })
            .dumpOnly("imagesShown", [](const P& v) { return kit::Value(v.imagesShown()); })
            .dumpOnly("poses", [](const P& v) { return posesValue(v.posesShown()); });
    return table;
}
