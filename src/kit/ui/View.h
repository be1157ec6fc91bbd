#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Geometry.h"
#include "kit/core/Value.h"
#include "kit/gfx/Color.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Property.h"

namespace kit {

class GraphicsContext;
class Window;
class ViewController;
class GestureRecognizer;
struct Touch;
struct Event;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };
enum class UserInterfaceStyle { Unspecified, Light, Dark };
// How View::transition shows a change of a view's content.
enum class ViewTransition { None, FlipFromRight, FlipFromLeft };

// Autoresizing, as a bit mask.
namespace Autoresizing {
constexpr unsigned None = 0, FlexibleLeftMargin = 1, FlexibleWidth = 2, FlexibleRightMargin = 4, FlexibleTopMargin = 8,
                   FlexibleHeight = 16, FlexibleBottomMargin = 32;
}

// A simple anchor constraint: item.attribute = other.attribute * multiplier + constant.
struct LayoutConstraint {
    enum class Attribute { Left, Right, Top, Bottom, Width, Height, CenterX, CenterY };
    std::weak_ptr<class View> item;
    Attribute attribute = Attribute::Left;
    std::weak_ptr<class View> other;  // empty: a constant size
    Attribute otherAttribute = Attribute::Left;
    bool toSafeArea = false;  // `other` means other's safe-area guide
    double multiplier = 1;
    double constant = 0;
    bool active = true;
};

// A rectangle on screen that draws and takes touches. Views are shared objects; a superview owns
// its subviews, the back-pointer to the superview does not own.
class View : public std::enable_shared_from_this<View> {
public:
    template <typename T = View, typename... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto v = std::shared_ptr<T>(new T(std::forward<Args>(args)...));
        return v;
    }
    explicit View(const Rect& frame = {});
    virtual ~View();
    // The class name shown in dumps (the app's own class names for its custom views).
    virtual std::string className() const { return "View"; }

    // Geometry.
    Rect frame() const { return m_frame; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return {m_boundsOrigin, m_frame.size}; }
    void setBounds(const Rect& bounds);
    Point center() const { return m_frame.center(); }
    void setCenter(Point c);
    AffineTransform transform() const { return m_layer->transform(); }
    void setTransform(const AffineTransform& t);

    bool isHidden() const { return m_layer->isHidden(); }
    void setHidden(bool hidden);
    double alpha() const { return m_layer->opacity(); }
    void setAlpha(double alpha);
    Color backgroundColor() const { return m_layer->backgroundColor(); }
    void setBackgroundColor(const Color& c);
    Color tintColor() const;
    virtual void setTintColor(const Color& c) {
        m_tintColor = c;
        tintColorDidChange();
    }
    // Called when the tint changes (subclasses recolour themselves).
    virtual void tintColorDidChange() { setNeedsDisplay(); }
    // Called when the interface style that applies to the view changes.
    virtual void traitCollectionDidChange() {}
    int tag = 0;
    bool userInteractionEnabled = true;
    bool multipleTouchEnabled = false;
    bool clipsToBounds() const { return m_layer->masksToBounds(); }
    void setClipsToBounds(bool clip) { m_layer->setMasksToBounds(clip); }
    // How the view's picture fits its bounds; a change redraws.
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) {
        m_contentMode = mode;
        setNeedsDisplay();
    }
    unsigned autoresizingMask = Autoresizing::None;
    UserInterfaceStyle overrideUserInterfaceStyle = UserInterfaceStyle::Unspecified;
    // The name the interface file gives (its outlet or identifier); shown in dumps, used by tours.
    std::string name;
    std::string accessibilityIdentifier;

    const std::shared_ptr<Layer>& layer() const { return m_layer; }

    // Hierarchy.
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(View* view);
    void sendSubviewToBack(View* view);
    bool isDescendantOf(const View* view) const;
    Window* window() const;
    // The first descendant (or this view) with the given name or tag.
    View* viewNamed(const std::string& name);
    View* viewWithTag(int tag);

    // The controller whose root view this is (the responder chain's next step), if any.
    ViewController* viewController() const { return m_viewController; }
    // The nearest controller up the tree.
    ViewController* owningViewController() const;

    // Coordinates.
    Point convertToWindow(Point p) const;
    Point convertFromWindow(Point p) const;
    Point convert(Point p, const View* to) const;
    Rect convertRect(const Rect& r, const View* to) const;

    // Touches and hit testing.
    virtual View* hitTest(Point p);
    virtual bool pointInside(Point p) const;
    virtual void touchesBegan(const std::vector<Touch>& touches, const Event& e);
    virtual void touchesMoved(const std::vector<Touch>& touches, const Event& e);
    virtual void touchesEnded(const std::vector<Touch>& touches, const Event& e);
    virtual void touchesCancelled(const std::vector<Touch>& touches, const Event& e);
    // Mouse-wheel clicks over the view (positive: towards the user); true when the view used
    // them, else they go on to the pinch recognisers under the point.
    virtual bool scrollWheel(Point /*windowPoint*/, double /*clicks*/) { return false; }
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> g);
    void removeGestureRecognizer(GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestures; }

    // Keyboard focus (text input).
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    // The window calls these when the keyboard focus arrives or leaves.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
    virtual void insertText(const std::string& text) {}
    virtual void deleteBackward() {}
    virtual void keyReturn() {}
    void endEditing();

    // Drawing. A view that draws its own content overrides drawRect and drawsContent.
    virtual void drawRect(GraphicsContext& ctx, const Rect& rect) {}
    virtual bool drawsContent() const { return false; }
    // Whether the renderer keeps what drawRect drew, at `scale` pixels per point, in a backing
    // store of the view's size and composites that. A view that only draws a picture it already
    // holds (an image view) may say no: it is then drawn straight into the window's picture,
    // which costs no more than compositing a copy and keeps no second, possibly screen-sized,
    // copy of its pixels.
    virtual bool needsBackingStore(double scale) const { return true; }
    void setNeedsDisplay();

    // Layout: autoresizing and the view's constraints, then layoutSubviews.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const { return m_frame.size; }
    virtual Size intrinsicContentSize() const { return {-1, -1}; }
    void sizeToFit();
    EdgeInsets safeAreaInsets() const;
    void addConstraint(LayoutConstraint c) {
        m_constraints.push_back(std::move(c));
        setNeedsLayout();
    }
    std::vector<LayoutConstraint>& constraints() { return m_constraints; }

    // Interface-file attributes. Each class declares its properties once in a PropertyTable
    // (kit/ui/Property.h): setProperty decodes strictly and says what was wrong.
    static const PropertyTable& propertyTable();
    virtual const PropertyTable& properties() const { return propertyTable(); }
    Status setProperty(const std::string& key, const Value& value);
    // The dumped properties of the view's class (what dumps and tours read).
    void describeProperties(Value::Dictionary& out) const;
    // Called once the interface file has built and connected the view.
    virtual void awakeFromNib() {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void willMoveToSuperview(View* newSuperview) {}

    // Animations of view properties (frame, alpha, background colour, transform): the changes made
    // in `animations` are applied at once to the model and shown over `duration` on the run loop's
    // clock; `completion` runs when they end.
    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool)> completion = nullptr);
    static void animate(double duration, double delay, TimingFunction curve, const std::function<void()>& animations,
                        std::function<void(bool)> completion = nullptr);
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = nullptr) {
        animate(duration, 0, animations, std::move(completion));
    }
    static void transition(View* view, double duration, const std::function<void()>& animations,
                           std::function<void(bool)> completion = nullptr);
    // The same with a drawn transition: a flip turns the view edge-on and back over `duration`.
    static void transition(View* view, double duration, ViewTransition kind, const std::function<void()>& animations,
                           std::function<void(bool)> completion = nullptr);
    // Whether an animation block is being recorded (setters record from/to values).
    static bool inAnimationBlock();

protected:
    // Subclasses may replace the layer (gradient-backed views) before it is used.
    void setLayer(std::shared_ptr<Layer> layer);
    void recordAnimated(const std::string& property, double from, double to);

private:
    friend class ViewController;
    friend class Window;
    void applyAutoresizing(Size oldSize, Size newSize);
    void applyConstraints();
    void notifyMovedToWindow();

    Rect m_frame;
    Point m_boundsOrigin;
    std::shared_ptr<Layer> m_layer;
    View* m_superview = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    ViewController* m_viewController = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestures;
    std::vector<LayoutConstraint> m_constraints;
    std::optional<Color> m_tintColor;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    bool m_needsLayout = true;
    // Some view under this one needs layout (set on every view above it when it asks).
    bool m_descendantNeedsLayout = false;
};

// Colours in interface files: "#RRGGBB", "#RRGGBBAA", a name ("white", "clear"...), or [r, g, b, a].
std::optional<Color> colorFromValue(const Value& v);

// Touches as the window hands them out.
enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };
struct Touch {
    Point windowLocation;
    Point previousWindowLocation;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    double timestamp = 0;
    View* view = nullptr;
    Point locationIn(const View* v) const;
    Point previousLocationIn(const View* v) const;
};
struct Event {
    double timestamp = 0;
};

}  // namespace kit
