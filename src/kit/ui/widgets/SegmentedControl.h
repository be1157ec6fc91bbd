#pragma once
#include <string>
#include <vector>

#include "kit/gfx/Font.h"
#include "kit/ui/widgets/Control.h"

namespace kit {

// A row of segments; a tap selects the segment under it and sends value-changed when the
// selection changes. `noSegment` (-1) selects none.
// Interface-file properties: "segments" (list of titles), "selectedSegmentIndex",
// "selectedSegmentTintColor".
class SegmentedControl : public Control {
public:
    static constexpr int noSegment = -1;
    explicit SegmentedControl(const Rect& frame = {});
    explicit SegmentedControl(std::vector<std::string> items);
    std::string className() const override { return "SegmentedControl"; }
    int numberOfSegments() const { return static_cast<int>(m_titles.size()); }
    void insertSegment(const std::string& title, int index);
    void removeAllSegments();
    void setTitle(const std::string& title, int segment);
    std::string titleForSegment(int segment) const;
    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    Color selectedSegmentTintColor() const { return m_selectedSegmentTintColor; }
    void setSelectedSegmentTintColor(const Color& value) {
        m_selectedSegmentTintColor = value;
        setNeedsDisplay();
    }
    Font font() const { return m_font; }
    void setFont(const Font& value) {
        m_font = value;
        setNeedsDisplay();
    }
    // The rectangle of a segment in the control's coordinates.
    Rect segmentRect(int segment) const;

    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

protected:
    void endTracking(const Touch& t) override;

private:
    Color m_selectedSegmentTintColor = Color::whiteColor();
    Font m_font = Font::system(13, FontWeight::Medium);
    std::vector<std::string> m_titles;
    int m_selected = noSegment;
};

}  // namespace kit
