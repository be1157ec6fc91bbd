/*
 * Wraps a borderless text field in a view that draws a rounded grey box with a magnifier, and
 * passes the field's events on to a SearchBarDelegate. The search bar is the field's own delegate
 * and also adds an editing-changed action. Beginning editing, each edit and the return key are
 * each reported to the delegate when one is set. Text is optional: m_hasText records whether any
 * text was set or typed, so text() stays absent until then even though the field holds an empty
 * string.
 */
#include "kit/ui/widgets/SearchBar.h"

#include <numbers>

#include "kit/gfx/GraphicsContext.h"
#include "kit/gfx/Path.h"
#include "kit/ui/Storyboard.h"

namespace kit {

KIT_REGISTER_VIEW(SearchBar);

namespace {
// Width kept clear on the field's left for the magnifier; layoutSubviews moves the field right by
// it, and drawRect draws the glyph inside that space.
constexpr double kIconSpace = 30;
}

SearchBar::SearchBar(const Rect& frame) : View(frame) {
    m_field = View::create<TextField>(Rect{});
    m_field->setBorderStyleRounded(false);
    m_field->setPlaceholder("Search");
    m_field->delegate = this;
    m_field->name = "searchField";
    // Any edit marks the text as present, so text() returns a value from then on, even after the
    // field is emptied again.
    m_field->addAction(ControlEvent::EditingChanged, [this](View*) {
        m_hasText = true;
        if (delegate) delegate->searchBarTextDidChange(*this, m_field->text());
    });
    addSubview(m_field);
    setBackgroundColor(Color::clear());
}

void SearchBar::setText(std::optional<std::string> text) {
    // Passing nullopt makes text() absent again; the field itself is set to the empty string.
    m_hasText = text.has_value();
    m_field->setText(text.value_or(""));
}

void SearchBar::setPlaceholder(std::string placeholder) {
    m_field->setPlaceholder(placeholder);
}

void SearchBar::layoutSubviews() {
    View::layoutSubviews();
    Size s = bounds().size;
    // The field sits inside the drawn box's 8-point side and 6-point vertical insets, moved right
    // by kIconSpace and kept 4 points short of the right edge; a 300 by 44 bar gives a field at x
    // 38, y 6, 250 wide and 32 high.
    m_field->setFrame({8 + kIconSpace, 6, std::max(0.0, s.width - 16 - kIconSpace - 4), std::max(0.0, s.height - 12)});
}

void SearchBar::drawRect(GraphicsContext& ctx, const Rect&) {
    Size s = bounds().size;
    Rect box{8, 6, std::max(0.0, s.width - 16), std::max(0.0, s.height - 12)};
    ctx.fillPath(Path::roundedRect(box, 10), Color::rgb(0.46, 0.46, 0.5, 0.24));
    // The magnifier.
    double r = 6, cx = box.x() + 15, cy = box.y() + box.height() / 2 - 1;
    // The lens has radius 6, is centred 15 points into the box and sits one point above the box's
    // centre line; the handle starts on the circle at 45 degrees (r times root 2 over 2 along each
    // axis) and runs to 3 points past the circle's lower-right bounding corner.
    Path glass = Path::ellipse({cx - r, cy - r, 2 * r, 2 * r});
    glass.moveTo({cx + r * std::numbers::sqrt2 / 2, cy + r * std::numbers::sqrt2 / 2});
    glass.lineTo({cx + r + 3, cy + r + 3});
    ctx.setLineWidth(2);
    ctx.strokePath(glass, Color::rgb(0.56, 0.56, 0.58));
}

void SearchBar::textFieldDidBeginEditing(TextField&) {
    if (delegate) delegate->searchBarTextDidBeginEditing(*this);
}

bool SearchBar::textFieldShouldReturn(TextField&) {
    if (delegate) delegate->searchBarSearchButtonClicked(*this);
    return false;  // the delegate decides whether editing ends
}

const PropertyTable& SearchBar::propertyTable() {
    // The text getter turns an absent text into the empty string, so writing a read value back
    // through the table marks the text as present.
    static const PropertyTable table =
        PropertyTable::extending<SearchBar>(View::propertyTable())
            .add("placeholder", decode::string, &SearchBar::placeholder, &SearchBar::setPlaceholder)
            .add(
                "text", decode::string, [](const SearchBar& b) { return b.text().value_or(""); },
                [](SearchBar& b, std::string t) { b.setText(std::move(t)); });
    return table;
}

}  // namespace kit
