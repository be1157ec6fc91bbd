/*
 * Builds one table row: a white view holding a hidden red "Delete" button with a content view
 * above it. A swipe sets a negative offset, which slides the content view left so the button
 * shows, and layoutSubviews keeps both frames in step. A tap on the button walks up to the
 * enclosing table and hands the cell to it. A cell made from an interface-file prototype moves its
 * subviews into the content view and connects its outlets when it awakes. Drawing adds a grey fill
 * while the cell is selected or highlighted, and a separator line.
 */
#include "kit/ui/widgets/TableViewCell.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Console.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

TableViewCell::TableViewCell(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::whiteColor());
    // Added before the content view, so the content view covers the button until a swipe slides it
    // aside.
    m_deleteButton =
        View::create<Button>(Rect{frame.width() - kDeleteButtonWidth, 0, kDeleteButtonWidth, frame.height()});
    m_deleteButton->setTitle("Delete");
    m_deleteButton->setTitleColor(Color::whiteColor());
    m_deleteButton->setBackgroundColor(Color::rgb255(255, 59, 48));
    m_deleteButton->setHidden(true);
    m_deleteButton->name = "deleteButton";
    m_deleteButton->addAction(ControlEvent::TouchUpInside, [this](View*) {
        // Checks every ancestor, not only the direct superview, and stops at the first TableView
        // found; a cell outside any table does nothing on the tap.
        for (View* v = superview(); v; v = v->superview())
            if (auto* table = dynamic_cast<TableView*>(v)) {
                table->deleteTapped(this);
                return;
            }
    });
    addSubview(m_deleteButton);
    m_contentView = View::create<View>(Rect{0, 0, frame.width(), frame.height()});
    m_contentView->name = "contentView";
    addSubview(m_contentView);
}

const std::shared_ptr<Label>& TableViewCell::textLabel() {
    if (!m_textLabel) {
        // Inset by 16 on each side, clamped at zero: a 320-wide cell gets a label at x 16 that is
        // 288 wide, while a 20-wide cell gets a label of width 0.
        m_textLabel = View::create<Label>(Rect{16, 0, std::max(0.0, bounds().width() - 32), bounds().height()});
        m_textLabel->name = "textLabel";
        m_contentView->addSubview(m_textLabel);
    }
    return m_textLabel;
}

// The animated flag is ignored; the state only changes what drawRect fills.
void TableViewCell::setSelected(bool selected, bool) {
    m_selected = selected;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    m_highlighted = highlighted;
    setNeedsDisplay();
}

// Clears selection, highlight, swipe and any fade alpha, so a dequeued cell carries nothing over
// from its previous row.
void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    setSwipeOffset(0);
    setAlpha(1);
}

void TableViewCell::setSwipeOffset(double offset) {
    // Positive offsets clamp to 0: an offset of -50 shows the button, and an offset of +10 becomes
    // 0 and hides it.
    m_swipeOffset = std::min(0.0, offset);
    m_deleteButton->setHidden(m_swipeOffset >= 0);
    setNeedsLayout();
    // Lays out at once, so the content view moves in the same step as the offset.
    layoutIfNeeded();
}

void TableViewCell::awakeFromNib() {
    // The prototype's views belong in the content view.
    for (auto& v : std::vector<std::shared_ptr<View>>(subviews())) {
        if (v == m_contentView || v == m_deleteButton) continue;
        v->removeFromSuperview();
        m_contentView->addSubview(v);
    }
    for (auto& [name, connect] : m_outlets) {
        // Looks each name up within the content view only; a name that is missing or of the wrong
        // type is logged, and its slot is left unset.
        View* v = m_contentView->viewNamed(name);
        if (!v || !connect(v->shared_from_this()))
            log(className() + ": no view \"" + name + "\" of the right kind for its outlet");
    }
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    // The content view's x is the swipe offset: at -80 it slides far enough to uncover the whole
    // 80-wide button.
    m_contentView->setFrame({m_swipeOffset, 0, b.width(), b.height()});
    m_deleteButton->setFrame({b.width() - kDeleteButtonWidth, 0, kDeleteButtonWidth, b.height()});
    if (m_textLabel) m_textLabel->setFrame({16, 0, std::max(0.0, b.width() - 32), b.height()});
}

void TableViewCell::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    // The selection grey follows the row's backdrop, as the platform's dark appearance does: a
    // light grey on a light row, a dark grey on a dark one, where light text stays readable.
    if ((m_selected || m_highlighted) && selectionStyle != TableCellSelectionStyle::None) {
        // A row counts as dark when white would be the readable text colour on its backdrop.
        bool darkRow = widget_support::readableTextColor(widget_support::backdropColor(*this)) == Color::whiteColor();
        ctx.fillRect(b, darkRow ? Color::white(0.23) : Color::white(0.85));
    }
    // The separator under the row, inset like the platform's.
    if (showsSeparator) ctx.fillRect({16, b.maxY() - 0.5, std::max(0.0, b.width() - 16), 0.5}, separatorColor);
}

const PropertyTable& TableViewCell::propertyTable() {
    using T = PropertyTable;
    // selectionStyle is read and written but never dumped. "text" goes through textLabel(), which
    // creates the label if needed, and is dumped only when a label exists. reuseIdentifier and
    // selected are dumped only when non-empty or true.
    static const decode::EnumTable<TableCellSelectionStyle> styles{{"default", TableCellSelectionStyle::Default},
                                                                   {"none", TableCellSelectionStyle::None}};
    static const PropertyTable table =
        T::extending<TableViewCell>(View::propertyTable())
            .add(
                "selectionStyle", styles, &TableViewCell::selectionStyle,
                [](TableViewCell& c, TableCellSelectionStyle s) { c.selectionStyle = s; }, T::NotDumped)
            .setOnly(
                "text", decode::string, [](TableViewCell& c, std::string text) { c.textLabel()->setText(text); },
                [](const TableViewCell& c) { return c.m_textLabel ? Value(c.m_textLabel->text()) : Value(); })
            .dumpOnly(
                "reuseIdentifier",
                [](const TableViewCell& c) { return c.reuseIdentifier.empty() ? Value() : Value(c.reuseIdentifier); })
            .dumpOnly("selected", [](const TableViewCell& c) { return c.m_selected ? Value(true) : Value(); });
    return table;
}

}  // namespace kit
