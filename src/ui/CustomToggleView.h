#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kit/ui/widgets/Label.h"
#include "ui/CheckboxStyle.h"

// A labelled on/off row drawn as a check circle: the text (bold, 12 points, right-aligned in 68
// points), then the CheckboxStyle symbol, on a white rounded background; 100 x 24 points plus 8
// on each side. A tap anywhere on the row flips it. Every change, by a tap or by the container
// through setIsOn, calls onValueChanged with the new value and writes
// `Toggle("text") is ON` or `... is OFF` to the console.
class CustomToggleView : public kit::View {
public:
    using ValueChanged = std::function<void(bool)>;
    explicit CustomToggleView(const kit::Rect& frame = {}, bool isOn = false, std::string text = {},
                              ValueChanged onValueChanged = nullptr);
    std::string className() const override { return "CustomToggleView"; }

    bool isOn() const { return m_on; }
    void setIsOn(bool on);
    const std::string& text() const { return m_text; }
    ValueChanged onValueChanged;

    const std::shared_ptr<kit::Label>& label() const { return m_label; }
    const std::shared_ptr<CheckboxSymbolView>& symbol() const { return m_symbol; }
    static constexpr double kWidth = 100, kHeight = 24, kInset = 8, kLabelWidth = 68;

    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
    void touchesEnded(const std::vector<kit::Touch>& touches, const kit::Event& e) override;
    void touchesBegan(const std::vector<kit::Touch>&, const kit::Event&) override {}
    void touchesMoved(const std::vector<kit::Touch>&, const kit::Event&) override {}
    void touchesCancelled(const std::vector<kit::Touch>&, const kit::Event&) override {}

private:
    bool m_on = false;
    std::string m_text;
    std::shared_ptr<kit::Label> m_label;
    std::shared_ptr<CheckboxSymbolView> m_symbol;
};
