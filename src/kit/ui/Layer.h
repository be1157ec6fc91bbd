#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kit/core/Geometry.h"
#include "kit/gfx/Color.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/gfx/Path.h"

namespace kit {

class GraphicsContext;
class View;
class Image;
class Animation;

// A compositing layer: background, corners, border, shadow, opacity, transform, sublayers.
// Every view has one; free-standing layers (gradients, shapes) can be added to it.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make() { return std::shared_ptr<Layer>(new Layer()); }
    virtual ~Layer();
    virtual std::string className() const { return "Layer"; }

    // Geometry, in the superlayer's coordinates. For a view's own layer it mirrors the view.
    Rect frame() const { return m_frame; }
    void setFrame(const Rect& r);
    Rect bounds() const { return {0, 0, m_frame.width(), m_frame.height()}; }

    // What the layer draws. Each setter marks the layer for drawing.
    const Color& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& value) {
        m_backgroundColor = value;
        markDirty();
    }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double value) {
        m_cornerRadius = value;
        markDirty();
    }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double value) {
        m_borderWidth = value;
        markDirty();
    }
    const Color& borderColor() const { return m_borderColor; }
    void setBorderColor(const Color& value) {
        m_borderColor = value;
        markDirty();
    }
    const Color& shadowColor() const { return m_shadowColor; }
    void setShadowColor(const Color& value) {
        m_shadowColor = value;
        markDirty();
    }
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double value) {
        m_shadowOpacity = value;
        markDirty();
    }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size value) {
        m_shadowOffset = value;
        markDirty();
    }
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double value) {
        m_shadowRadius = value;
        markDirty();
    }
    const std::optional<Path>& shadowPath() const { return m_shadowPath; }
    void setShadowPath(std::optional<Path> value) {
        m_shadowPath = std::move(value);
        markDirty();
    }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool value) {
        m_masksToBounds = value;
        markDirty();
    }
    double opacity() const { return m_opacity; }
    void setOpacity(double value) {
        m_opacity = value;
        markDirty();
    }
    // Drawing order among siblings (lower first). A negative one also draws beneath the content
    // its view draws itself (a button's picture, a label's text), as a view's subviews would.
    double zPosition() const { return m_zPosition; }
    void setZPosition(double value) {
        m_zPosition = value;
        markDirty();
    }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool value) {
        m_hidden = value;
        markDirty();
    }
    const AffineTransform& transform() const { return m_transform; }
    void setTransform(const AffineTransform& value) {
        m_transform = value;
        markDirty();
    }
    const std::shared_ptr<Layer>& mask() const { return m_mask; }
    void setMask(std::shared_ptr<Layer> value) {
        m_mask = std::move(value);
        markDirty();
    }
    const std::shared_ptr<Image>& contents() const { return m_contents; }  // an image drawn to fill the bounds
    void setContents(std::shared_ptr<Image> value) {
        m_contents = std::move(value);
        markDirty();
    }
    // How images of this layer (its contents, an image view's picture) are drawn when enlarged.
    // A change draws the layer's content again, since its view draws its picture with it.
    ImageFilter magnificationFilter() const { return m_magnificationFilter; }
    void setMagnificationFilter(ImageFilter value) {
        m_magnificationFilter = value;
        setNeedsDisplay();
    }
    std::string name;

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    Layer* superlayer() const { return m_superlayer; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void removeFromSuperlayer();
    void removeAllSublayers();

    // The view this layer backs, if any.
    View* view() const { return m_view; }

    // Custom content: subclasses draw here (in the layer's own coordinates, points).
    virtual void drawInContext(GraphicsContext& ctx) {}
    virtual bool drawsContent() const { return false; }
    virtual void layoutSublayers() {}
    void setNeedsLayout() { m_needsLayout = true; }
    void layoutIfNeeded();
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    void clearNeedsDisplay() { m_needsDisplay = false; }

    // Animations attached to this layer, by key (run by the animation driver).
    void addAnimation(std::shared_ptr<Animation> animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<Animation> animation(const std::string& key) const;
    const std::map<std::string, std::shared_ptr<Animation>>& animations() const { return m_animations; }
    // Every layer that has animations attached, wherever it is (the animation driver looks at
    // these instead of walking whole trees).
    static const std::unordered_set<Layer*>& layersWithAnimations();

    // Tells the renderer that what this layer shows changed: the layer is marked changed, and the
    // generation of every layer above it goes up, as far as the first hidden one (nothing under a
    // hidden layer can change the picture; showing that layer marks it in turn).
    void markDirty();
    std::uint64_t generation() const { return m_generation; }
    // Whether markDirty() was called since the renderer last took the mark.
    bool isDirty() const { return m_dirty; }

protected:
    Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

private:
    friend class View;
    friend class Renderer;
    Color m_backgroundColor;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    Color m_borderColor = Color::black();
    Color m_shadowColor = Color::black();
    double m_shadowOpacity = 0;
    Size m_shadowOffset{0, -3};
    double m_shadowRadius = 3;
    std::optional<Path> m_shadowPath;
    bool m_masksToBounds = false;
    double m_opacity = 1;
    double m_zPosition = 0;
    bool m_hidden = false;
    AffineTransform m_transform;
    std::shared_ptr<Layer> m_mask;
    std::shared_ptr<Image> m_contents;
    ImageFilter m_magnificationFilter = ImageFilter::Linear;
    Rect m_frame;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    Layer* m_superlayer = nullptr;
    View* m_view = nullptr;
    bool m_needsDisplay = true;
    bool m_needsLayout = true;
    std::uint64_t m_generation = 0;
    bool m_dirty = true;
    std::map<std::string, std::shared_ptr<Animation>> m_animations;
};

}  // namespace kit
