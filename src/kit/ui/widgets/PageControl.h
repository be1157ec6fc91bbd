#pragma once
#include <string>

#include "kit/ui/widgets/Control.h"

namespace kit {

// Dots for pages; a tap on the left or right half goes one page back or on (value-changed).
// Interface-file properties: "numberOfPages", "currentPage", "pageIndicatorTintColor",
// "currentPageIndicatorTintColor", "hidesForSinglePage".
class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = {});
    std::string className() const override { return "PageControl"; }
    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int n);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    bool hidesForSinglePage = false;
    Color pageIndicatorTintColor = Color::white(1, 0.3);
    Color currentPageIndicatorTintColor = Color::whiteColor();

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    bool setValueForKey(const std::string& key, const Value& value) override;
    void describe(Value::Dictionary& out) const override;

protected:
    void endTracking(const Touch& t) override;

private:
    int m_pages = 0;
    int m_current = 0;
};

}  // namespace kit
