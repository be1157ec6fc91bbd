#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

// What the share sheet can do with a file on a desktop.
enum class ShareAction { Open, ShowInFolder, Copy, CopyPath, Mail };

// The activity types the sheet reports for its actions.
inline const std::string ActivityTypeOpen = "kit.activity.open";
inline const std::string ActivityTypeShowInFolder = "kit.activity.showInFolder";
inline const std::string ActivityTypeCopy = "kit.activity.copy";
inline const std::string ActivityTypeCopyPath = "kit.activity.copyPath";
inline const std::string ActivityTypeMail = "kit.activity.mail";

// One desktop program run: its argument vector (no shell) and what it reads on standard input.
struct ShareCommand {
    std::vector<std::string> args;
    std::optional<std::string> input;
    bool operator==(const ShareCommand&) const = default;
};

// The share sheet for a file: its name and folder, and what this desktop can do with it.
//   "Open": the default program for the file ("xdg-open FILE");
//   "Show in Folder": the file manager's org.freedesktop.FileManager1.ShowItems over D-Bus
//     ("gdbus call"), else the folder itself with "xdg-open";
//   "Copy": the file on the clipboard as "text/uri-list" (xclip, or wl-copy on Wayland);
//   "Copy Path": its path on the clipboard as text;
//   "Mail": a new mail with the file attached ("xdg-email --attach FILE").
// Programs run without a shell, off the main thread. A hand-off that succeeds closes the sheet and
// reports its activity type as completed; one that fails says so in an alert and leaves the sheet
// open. When links are recorded rather than handed off (headless runs, tests), the sheet writes
// "Handing off: PROGRAM ARGUMENTS" and counts the action as done.
// `complete` and `cancel` stand for the person's choice too. Every sheet made is recorded.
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

    // The file the sheet offers: its first item, a path or a "file:" address, made absolute.
    // None when the item is neither.
    std::optional<std::filesystem::path> file() const;
    // Carries out an action on the file (what its button does).
    void perform(ShareAction action);
    bool isHandingOff() const { return m_busy; }

    // The programs that carry out `action` on `file` (an absolute path), tried in order until one
    // succeeds.
    static std::vector<ShareCommand> commandsFor(ShareAction action, const std::filesystem::path& file);
    // "file://" and the path, percent-encoded (RFC 8089).
    static std::string fileURI(const std::filesystem::path& file);
    static std::string activityType(ShareAction action);

    // The items of every sheet made in this process, oldest first (for tours and tests).
    static std::vector<std::vector<std::string>>& history();

    void loadView() override;
    void viewDidLayoutSubviews() override;

    std::shared_ptr<Label> fileNameLabel, folderLabel;
    std::shared_ptr<Button> openButton, showInFolderButton, copyButton, copyPathButton, mailButton, cancelButton;

private:
    void finish(const std::optional<std::string>& type, bool completed);
    void handOffFailed(ShareAction action, const std::string& message);
    void setBusy(bool busy);
    std::vector<std::string> m_items;
    bool m_finished = false;
    bool m_busy = false;
};

}  // namespace kit
