#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit {

// The share sheet: keeps the items it was given; `complete` and `cancel` stand for the person's
// choice, dismiss the sheet and call the completion handler. Every sheet made is recorded.
class ActivityViewController : public ViewController {
public:
    using Completion = std::function<void(const std::optional<std::string>& activityType, bool completed)>;
    explicit ActivityViewController(std::vector<std::string> activityItems);
    std::string className() const override { return "ActivityViewController"; }
    const std::vector<std::string>& activityItems() const { return m_items; }
    Completion completionWithItemsHandler;
    // The popover anchor (a tablet shows the sheet next to it); not owned.
    View* sourceView = nullptr;
    void complete(const std::string& activityType);
    void cancel();
    bool isFinished() const { return m_finished; }

    // The items of every sheet made in this process, oldest first (for tours and tests).
    static std::vector<std::vector<std::string>>& history();

    void loadView() override;

private:
    void finish(const std::optional<std::string>& type, bool completed);
    std::vector<std::string> m_items;
    bool m_finished = false;
};

}  // namespace kit
