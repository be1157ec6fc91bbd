#pragma once
#include <functional>
#include <string>

#include "kit/ui/widgets/Label.h"

// A toggle button: bold 16-point text padded 8 left and right and 4 above and below, at least 36
// points high; selected, white on a blue rounded rectangle (radius 4); not selected, blue on white.
// Every change of the selection reaches onValueChanged.
class CustomButton : public kit::View {
public:
    CustomButton(bool isSelected, std::string text, std::function<void(bool)> onValueChanged);
    std::string className() const override { return "CustomButton"; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    const std::string& text() const { return m_text; }
    // What a tap does.
    void toggle() { setSelected(!m_selected); }
    std::function<void(bool)> onValueChanged;

    kit::Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
    void touchesEnded(const std::vector<kit::Touch>& touches, const kit::Event& e) override { toggle(); }
    void touchesBegan(const std::vector<kit::Touch>&, const kit::Event&) override {}

private:
    bool m_selected;
    std::string m_text;
    std::shared_ptr<kit::Label> m_label;
};
