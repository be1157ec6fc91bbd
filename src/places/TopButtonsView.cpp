/*
 * Builds the provider bar from a selection table and keeps the table, the five flags and the two
 * toggle rows in step. Each row's switch calls attChanged or allChanged, which update the table,
 * report it through onValueChanged, and only then switch the other row off, so the report already
 * carries the cleared entry. Keys missing from the table read as off.
 */
#include "places/TopButtonsView.h"

#include "ui/CustomToggleView.h"

TopButtonsView::TopButtonsView(Table states, std::function<void(const Table&)> changed)
    : onValueChanged(std::move(changed)), selectionStates(std::move(states)) {
    auto flag = [this](const char* k) { return selectionStates.count(k) && selectionStates.at(k); };
    isAttMobilityOn = flag("AT&T Mob");
    isSprintOn = flag("Sprint");
    isTmobileOn = flag("T-Mobile");
    isVerizonOn = flag("Verizon");
    isAllOn = flag("ALL");
    // Each row is the toggle's width plus an inset on both sides; the rows are h tall with 8
    // points between them, so the bar is 2h+8 tall.
    const double w = CustomToggleView::kWidth + 2 * CustomToggleView::kInset, h = CustomToggleView::kHeight;
    m_att = kit::View::create<CustomToggleView>(kit::Rect{0, 0, w, h}, isAttMobilityOn, "AT&T Mob",
                                                [this](bool v) { attChanged(v); });
    m_all = kit::View::create<CustomToggleView>(kit::Rect{0, h + 8, w, h}, isAllOn, "ALL",
                                                [this](bool v) { allChanged(v); });
    for (auto& row : {m_att, m_all}) row->setTintColor(kit::Color::rgb255(139, 43, 218));
    addSubview(m_att);
    addSubview(m_all);
    setFrame({0, 0, w, 2 * h + 8});
}

void TopButtonsView::attChanged(bool v) {
    isAttMobilityOn = v;
    if (v) {
        isAllOn = false;
        selectionStates["ALL"] = false;
    }
    selectionStates["AT&T Mob"] = v;
    if (onValueChanged) onValueChanged(selectionStates);
    if (v && m_all->isOn()) m_all->setIsOn(false);
}

void TopButtonsView::allChanged(bool v) {
    isAllOn = v;
    if (v) {
        isAttMobilityOn = isSprintOn = isTmobileOn = isVerizonOn = false;
        // Sprint, T-Mobile and Verizon have no row here, yet they are cleared in the flags and the
        // table too.
        for (const char* k : {"AT&T Mob", "Sprint", "T-Mobile", "Verizon"}) selectionStates[k] = false;
    }
    selectionStates["ALL"] = v;
    if (onValueChanged) onValueChanged(selectionStates);
    if (v && m_att->isOn()) m_att->setIsOn(false);
}
