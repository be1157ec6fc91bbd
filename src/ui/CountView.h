#pragma once
#include <cstdint>
#include <string>

#include "kit/ui/widgets/Label.h"

// A round badge of 25 x 25 points with a number in white, on a colour; it sits 15 points right of
// and 15 points above where its container places it.
class CountView : public kit::View {
public:
    explicit CountView(const kit::Rect& frame = {}, kit::Color color = kit::Color::red(), int64_t count = 0);
    std::string className() const override { return "CountView"; }

    kit::Color color() const { return backgroundColor(); }
    void setColor(const kit::Color& c) { setBackgroundColor(c); }
    int64_t count() const { return m_count; }
    void setCount(int64_t count);
    const std::shared_ptr<kit::Label>& label() const { return m_label; }
    static constexpr double kSide = 25;
    static constexpr double kOffset = 15;

    void setFrame(const kit::Rect& frame) override;
    void layoutSubviews() override;
    KIT_DECLARE_PROPERTIES()

private:
    int64_t m_count = 0;
    std::shared_ptr<kit::Label> m_label;
};
