/*
 * Declares Button, a Control that stores a title, title color, image and background image per
 * control state and draws them itself. Setters take a state that defaults to Normal. The current*
 * getters resolve values against the button's present state with fallback, while title and image
 * return only an exact entry. Every setter that changes drawn content marks the button for
 * redisplay.
 */
#pragma once
#include <map>
#include <optional>
#include <string>

#include "kit/gfx/Font.h"
#include "kit/gfx/Image.h"
#include "kit/ui/widgets/Control.h"

namespace kit {

class Button : public Control {
public:
    // System tints image-only content and gets a blue default title color; Custom draws images in
    // their own colors.
    enum class Type { Custom, System };
    explicit Button(const Rect& frame = {}, Type type = Type::Custom);
    std::string className() const override { return "Button"; }
    Type buttonType() const { return m_type; }

    void setTitle(const std::string& title, ControlState state = ControlState::Normal);
    std::optional<std::string> title(ControlState state) const;
    std::string currentTitle() const;
    void setTitleColor(const Color& c, ControlState state = ControlState::Normal);
    Color currentTitleColor() const;
    void setImage(Image::Ptr image, ControlState state = ControlState::Normal);
    Image::Ptr image(ControlState state) const;
    Image::Ptr currentImage() const;
    void setBackgroundImage(Image::Ptr image, ControlState state = ControlState::Normal);
    Image::Ptr currentBackgroundImage() const;
    Font titleFont() const { return m_titleFont; }
    void setTitleFont(const Font& value) {
        m_titleFont = value;
        setNeedsDisplay();
    }
    EdgeInsets contentEdgeInsets() const { return m_contentEdgeInsets; }
    void setContentEdgeInsets(const EdgeInsets& value) {
        m_contentEdgeInsets = value;
        setNeedsDisplay();
    }
    // Set only through the interface-file "image" key; setImage leaves it unchanged.
    std::string imageName;  // resource name of the normal image, for dumps

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

private:
    Font m_titleFont = Font::system(17);
    EdgeInsets m_contentEdgeInsets;
    template <typename T>
    static const T* forState(const std::map<unsigned, T>& m, ControlState s);
    // Set by the constructor and by the buttonType property; there is no public setter.
    Type m_type;
    // Each map is keyed by the ControlState's unsigned value, so a combined state is a separate
    // key from its parts.
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, Color> m_titleColors;
    std::map<unsigned, Image::Ptr> m_images;
    std::map<unsigned, Image::Ptr> m_backgroundImages;
};

}  // namespace kit
