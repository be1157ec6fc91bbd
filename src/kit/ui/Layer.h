#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

    Color backgroundColor;
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    std::optional<Path> shadowPath;
    bool masksToBounds = false;
    double opacity = 1;
    // Drawing order among siblings (lower first). A negative one also draws beneath the content
    // its view draws itself (a button's picture, a label's text), as a view's subviews would.
    double zPosition = 0;
    bool hidden = false;
    AffineTransform transform;
    std::shared_ptr<Layer> mask;
    std::shared_ptr<Image> contents;  // an image drawn to fill the bounds
    // How images of this layer (its contents, an image view's picture) are drawn when enlarged.
    ImageFilter magnificationFilter = ImageFilter::Linear;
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

    // Tells the renderer that what this layer shows changed: the layer is marked changed, and the
    // generation of every layer above it goes up, as far as the first hidden one (nothing under a
    // hidden layer can change the picture; showing that layer marks it in turn).
    void markDirty();
    std::uint64_t generation() const { return m_generation; }
    // Whether markDirty() was called since the renderer last took the mark.
    bool isDirty() const { return m_dirty; }

protected:
    Layer() = default;

private:
    friend class View;
    friend class Renderer;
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
