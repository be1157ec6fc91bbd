#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

struct IndexPath {
    int section = 0;
    int row = 0;
    static IndexPath forRow(int row, int section = 0) { return {section, row}; }
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableCellEditingStyle { None, Delete, Insert };
enum class TableRowAnimation { None, Fade, Automatic };
enum class TableCellSelectionStyle { None, Default };

// One row of a table. Its content goes into `contentView` (an interface-file prototype's subviews
// are moved there when it awakes); `textLabel` is made on first use. A swipe to the left slides
// the content view aside and shows the "Delete" button under it.
//
// Interface-file properties: "selectionStyle" ("none"/"default"), "text" (the text label's text),
// plus everything a view takes. Named subviews connect to outlets declared with `outlet(...)` in
// the subclass's constructor when the cell awakes from its prototype.
class TableViewCell : public View {
public:
    explicit TableViewCell(const Rect& frame = {});
    std::string className() const override { return "TableViewCell"; }

    std::string reuseIdentifier;
    TableCellSelectionStyle selectionStyle = TableCellSelectionStyle::Default;
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    // Made and added to the content view on first use.
    const std::shared_ptr<Label>& textLabel();
    bool hasTextLabel() const { return m_textLabel != nullptr; }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // Called before the table hands the cell out again.
    virtual void prepareForReuse();

    // How far the content is slid aside by a swipe (0 or negative).
    double swipeOffset() const { return m_swipeOffset; }
    bool isShowingDeleteButton() const { return m_swipeOffset < 0 && !m_deleteButton->isHidden(); }
    const std::shared_ptr<Button>& deleteButton() const { return m_deleteButton; }
    static constexpr double kDeleteButtonWidth = 80;
    // Set by the table from its separator style.
    bool showsSeparator = true;
    Color separatorColor = Color::rgb(0.78, 0.78, 0.8);

    // Outlets to named views of the prototype, connected in awakeFromNib.
    template <typename T>
    void outlet(const std::string& name, Outlet<T>& slot) {
        m_outlets[name] = [&slot](const std::shared_ptr<View>& v) {
            auto t = std::dynamic_pointer_cast<T>(v);
            if (!t) return false;
            slot = t;
            return true;
        };
    }

    // Subclasses that override these call the base.
    void awakeFromNib() override;
    void layoutSubviews() override;
    KIT_DECLARE_PROPERTIES()
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    friend class TableView;
    void setSwipeOffset(double offset);
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Button> m_deleteButton;
    std::map<std::string, std::function<bool(const std::shared_ptr<View>&)>> m_outlets;
    bool m_selected = false;
    bool m_highlighted = false;
    double m_swipeOffset = 0;
};

}  // namespace kit
