/*
 * Draws a button whose title, title color, image and background image are stored per control
 * state, in maps keyed by the state's unsigned value. The current* getters resolve the button's
 * present state through forState, which tries the exact state, then Selected, then key 0. drawRect
 * draws the background image, then one of four layouts: image only, image above title, image left
 * of title, or title only. All of them use an alpha taken from the enabled and highlighted states.
 * The property table maps interface-file keys onto these setters and reports some values in dumps.
 */
#include "kit/ui/widgets/Button.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

using namespace widget_support;

Button::Button(const Rect& frame, Type type) : Control(frame), m_type(type) {
    // System buttons start with a blue title color at key 0 and other buttons with white;
    // setTitleColor can replace either.
    if (type == Type::System)
        m_titleColors[0] = Color::rgb(0, 122 / 255.0, 1);
    else
        m_titleColors[0] = Color::whiteColor();
}

template <typename T>
const T* Button::forState(const std::map<unsigned, T>& m, ControlState s) {
    unsigned st = static_cast<unsigned>(s);
    // An exact match wins; a combined state such as Selected plus Highlighted uses its own entry
    // if one was set.
    if (auto it = m.find(st); it != m.end()) return &it->second;
    // Fall back through selected, then normal.
    if (st & static_cast<unsigned>(ControlState::Selected))
        if (auto it = m.find(static_cast<unsigned>(ControlState::Selected)); it != m.end()) return &it->second;
    // Key 0 is the last fallback; if it is missing too, each caller supplies its own default.
    if (auto it = m.find(0); it != m.end()) return &it->second;
    return nullptr;
}

void Button::setTitle(const std::string& title, ControlState state) {
    m_titles[static_cast<unsigned>(state)] = title;
    setNeedsDisplay();
}

// Unlike currentTitle, this returns only the entry set for exactly this state, with no fallback.
std::optional<std::string> Button::title(ControlState state) const {
    auto it = m_titles.find(static_cast<unsigned>(state));
    if (it == m_titles.end()) return std::nullopt;
    return it->second;
}

std::string Button::currentTitle() const {
    auto* t = forState(m_titles, state());
    // If no title is found at any fallback step, the result is an empty string, which drawRect
    // treats as no title.
    return t ? *t : std::string();
}

void Button::setTitleColor(const Color& c, ControlState state) {
    m_titleColors[static_cast<unsigned>(state)] = c;
    setNeedsDisplay();
}

Color Button::currentTitleColor() const {
    auto* c = forState(m_titleColors, state());
    return c ? *c : Color::whiteColor();
}

void Button::setImage(Image::Ptr image, ControlState state) {
    m_images[static_cast<unsigned>(state)] = std::move(image);
    setNeedsDisplay();
}

Image::Ptr Button::image(ControlState state) const {
    auto it = m_images.find(static_cast<unsigned>(state));
    return it == m_images.end() ? nullptr : it->second;
}

Image::Ptr Button::currentImage() const {
    auto* i = forState(m_images, state());
    return i ? *i : nullptr;
}

void Button::setBackgroundImage(Image::Ptr image, ControlState state) {
    m_backgroundImages[static_cast<unsigned>(state)] = std::move(image);
    setNeedsDisplay();
}

Image::Ptr Button::currentBackgroundImage() const {
    auto* i = forState(m_backgroundImages, state());
    return i ? *i : nullptr;
}

void Button::setEnabled(bool e) {
    Control::setEnabled(e);
}
void Button::setSelected(bool s) {
    Control::setSelected(s);
}
void Button::setHighlighted(bool h) {
    Control::setHighlighted(h);
}

void Button::drawRect(GraphicsContext& ctx, const Rect&) {
    // Content is laid out inside the content insets; only the background image uses the full
    // bounds.
    Rect b = bounds().inset(m_contentEdgeInsets);
    // Alpha is 1 normally and 0.6 while highlighted. A disabled button gets 0.45 whether
    // highlighted or not.
    double alpha = isEnabled() ? (isHighlighted() ? 0.6 : 1.0) : 0.45;
    if (auto bg = currentBackgroundImage()) ctx.drawImage(*bg, bounds(), alpha);
    auto img = currentImage();
    auto title = currentTitle();
    // For an image alone, ScaleToFill is drawn as aspect-fit so the image is not stretched. System
    // buttons tint the image with the tint color.
    if (img && title.empty()) {
        Rect r = placeImage(img->size(), b,
                            contentMode() == ContentMode::ScaleToFill ? ContentMode::ScaleAspectFit : contentMode());
        if (m_type == Type::System)
            ctx.drawImageTinted(*img, r, tintColor().withAlpha(tintColor().a * alpha));
        else
            ctx.drawImage(*img, r, alpha);
        return;
    }
    if (img && !title.empty()) {
        // Image above the title when there is room for both (tab items), else image left of it.
        Size ts = measureText(title, m_titleFont, b.width(), LineBreak::TruncateTail, 1);
        // The stacked layout needs 24 points beyond one line of title. For example, 49 points of
        // content height with a 20-point title fits, because 49 is at least 44.
        if (b.height() >= ts.height + 24) {
            // The image shrinks if needed to leave room for the title plus 6 points. It is tinted
            // with the title color, so stacked icons follow the title's state color.
            double ih = std::min(img->size().height, b.height() - ts.height - 6);
            Rect ir = placeImage(img->size(), {b.x(), b.y() + 4, b.width(), ih}, ContentMode::ScaleAspectFit);
            ctx.drawImageTinted(*img, ir, currentTitleColor().withAlpha(alpha));
            ctx.drawText(title, {b.x(), b.y() + 6 + ih, b.width(), ts.height}, m_titleFont,
                         currentTitleColor().withAlpha(alpha), TextAlignment::Center, LineBreak::TruncateTail, 1);
            return;
        }
        double ih = std::min(img->size().height, b.height());
        // Side by side, the image is scaled to the content height while keeping its aspect ratio;
        // max with 1 avoids dividing by a zero height.
        Rect ir{b.x(), b.midY() - ih / 2, ih * img->size().width / std::max(1.0, img->size().height), ih};
        ctx.drawImage(*img, ir, alpha);
        // The title gets whatever remains to the right after a 4-point gap, clamped to a width of
        // zero.
        b = Rect{ir.maxX() + 4, b.y(), std::max(0.0, b.maxX() - ir.maxX() - 4), b.height()};
    }
    if (!title.empty()) {
        TextStyle st;
        st.font = m_titleFont;
        // The color's own alpha is multiplied in: a title color with alpha 0.5 on a disabled
        // button ends at 0.225.
        st.color = currentTitleColor().withAlpha(currentTitleColor().a * alpha);
        st.alignment = TextAlignment::Center;
        st.lineBreak = LineBreak::TruncateTail;
        st.maxLines = 1;
        st.verticalAlignment = VerticalAlignment::Center;
        ctx.drawText(title, b, st);
    }
}

const PropertyTable& Button::propertyTable() {
    using T = PropertyTable;
    static const decode::EnumTable<Type> types{{"custom", Type::Custom}, {"system", Type::System}};
    // "title" reads back the resolved current title and writes the normal one. The selected-state,
    // color and image keys can only be written.
    static const PropertyTable table =
        T::extending<Button>(Control::propertyTable())
            .add("title", decode::string, &Button::currentTitle, [](Button& b, std::string t) { b.setTitle(t); })
            .setOnly("selectedTitle", decode::string,
                     [](Button& b, std::string t) { b.setTitle(t, ControlState::Selected); })
            .setOnly("titleColor", decode::color, [](Button& b, Color c) { b.setTitleColor(c); })
            .setOnly(
                "image", decode::string,
                [](Button& b, std::string name) {
                    // The name is stored so the dump closure below can report it.
                    b.imageName = std::move(name);
                    b.setImage(Image::named(b.imageName));
                },
                [](const Button& b) { return b.imageName.empty() ? Value() : Value(b.imageName); })
            .setOnly("selectedImage", decode::string,
                     [](Button& b, std::string name) { b.setImage(Image::named(name), ControlState::Selected); })
            .setOnly("backgroundImage", decode::string,
                     [](Button& b, std::string name) { b.setBackgroundImage(Image::named(name)); })
            .add("font", decode::font, &Button::titleFont, &Button::setTitleFont, T::NotDumped)
            .add(
                "buttonType", types, &Button::buttonType,
                [](Button& b, Type type) {
                    // Changing the type afterwards also changes how image-only content is drawn,
                    // since System tints it.
                    b.m_type = type;
                    if (type == Type::System && !b.m_titleColors.count(0))
                        b.m_titleColors[0] = Color::rgb(0, 122 / 255.0, 1);
                    b.setNeedsDisplay();
                },
                T::NotDumped)
            .dumpOnly("enabled", [](const Button& b) { return Value(b.isEnabled()); })
            .dumpOnly("selected", [](const Button& b) { return b.isSelected() ? Value(true) : Value(); });
    return table;
}

}  // namespace kit
