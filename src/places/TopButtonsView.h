#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kit/ui/View.h"

class CustomToggleView;

// The provider bar: two toggle rows, "AT&T Mob" and "ALL", stacked and aligned to the trailing
// edge. Switching "ALL" on clears the four providers; switching "AT&T Mob" on clears "ALL".
// Every change reports the whole table.
class TopButtonsView : public kit::View {
public:
    using Table = std::map<std::string, bool>;
    TopButtonsView(Table selectionStates, std::function<void(const Table&)> onValueChanged);
    std::string className() const override { return "TopButtonsView"; }

    std::function<void(const Table&)> onValueChanged;
    Table selectionStates;
    bool isAttMobilityOn = false, isSprintOn = false, isTmobileOn = false, isVerizonOn = false, isAllOn = false;

    CustomToggleView& attRow() const { return *m_att; }
    CustomToggleView& allRow() const { return *m_all; }

private:
    void attChanged(bool v);
    void allChanged(bool v);
    std::shared_ptr<CustomToggleView> m_att, m_all;
};
