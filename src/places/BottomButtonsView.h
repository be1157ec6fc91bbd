#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/View.h"

class CustomButton;

// The technology bar: four toggle buttons in a row ("LTE", "UMTS", "GSM", "NR-5G" for "NR"),
// each starting as its table flag says; every change reports the whole table.
class BottomButtonsView : public kit::View {
public:
    using Table = std::map<std::string, bool>;
    BottomButtonsView(Table selectionStates, std::function<void(const Table&)> onValueChanged);
    std::string className() const override { return "BottomButtonsView"; }

    std::function<void(const Table&)> onValueChanged;
    Table selectionStates;
    const std::vector<std::shared_ptr<CustomButton>>& buttons() const { return m_buttons; }

private:
    std::vector<std::shared_ptr<CustomButton>> m_buttons;
};
