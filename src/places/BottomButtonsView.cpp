/*
 * Builds the technology bar as a row of toggle buttons and keeps the shared table of flags that
 * each toggle writes to and reports.
 */
#include "places/BottomButtonsView.h"

#include "kit/core/Console.h"
#include "places/CustomButton.h"

BottomButtonsView::BottomButtonsView(Table states, std::function<void(const Table&)> changed)
    : onValueChanged(std::move(changed)), selectionStates(std::move(states)) {
    // Each pair is the button's label and its table key, which differ only for "NR-5G".
    const std::pair<const char*, const char*> rows[] = {
        {"LTE", "LTE"}, {"UMTS", "UMTS"}, {"GSM", "GSM"}, {"NR-5G", "NR"}};
    double x = 0, h = 0;
    for (const auto& [label, key] : rows) {
        std::string k = key;
        // count is checked first so that missing keys read as off without being added to the
        // table.
        bool on = selectionStates.count(k) && selectionStates.at(k);
        auto b = kit::View::create<CustomButton>(on, label, [this, k](bool v) {
            selectionStates[k] = v;
            if (onValueChanged) onValueChanged(selectionStates);
            if (k == "LTE" && v) kit::log("Selected the LTE button");
        });
        kit::Rect f = b->frame();
        b->setFrame({x, 0, f.width(), f.height()});
        x += f.width() + 12;
        h = std::max(h, f.height());
        addSubview(b);
        m_buttons.push_back(b);
    }
    // x ends up with one trailing 12-point gap, which is taken off here. For example, four
    // 60-point buttons give x = 288 and a width of 276.
    setFrame({0, 0, x - 12, h});
}
